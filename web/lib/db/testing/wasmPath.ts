// Stands in for the engine's `?url` import under Vitest: Node's sql.js reads the file from disk,
// at the path that the test configuration puts in the environment.
export default process.env.QELO_SQL_WASM ?? '';
