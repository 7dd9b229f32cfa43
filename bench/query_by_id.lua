-- wrk: a keyed /api/query of one product by its primary key, a different id on each request.
local n = 0
local rows = tonumber(os.getenv("ROWS") or "2000")
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["x-api-key"] = "bench"
request = function()
  n = n + 1
  local id = (n % rows) + 1
  return wrk.format(nil, "/api/query", nil,
    '{"sql":"SELECT id, codigo, nombre, precio_venta, stock FROM producto WHERE id = ?","args":[' .. id .. ']}')
end
