#include "host/window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "common/env.h"
#include "host/acl.h"
#include "host/downloads.h"
#include "host/embedded_files.h"
#include "host/host_commands.h"
#include "host/printing.h"

namespace qelo::host {

namespace {

constexpr const char* kMessageHandler = "qelo";

// How long a page's read may hold the window's thread before it is stopped and sent to the queue.
constexpr std::chrono::milliseconds kSelectHereBudget{2};

// Injected at document start into the top frame of every page, before the page's own scripts.
// It defines the bridge object and sends clicks on `_blank` links with web, mail or telephone
// addresses to the system's default handler.
constexpr const char* kPageScript = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.qelo;
  if (!channel || Object.prototype.hasOwnProperty.call(window, '__QELO__')) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;

  async function invoke(cmd, args) {
    let answer;
    try {
      answer = await post(stringify({ cmd: String(cmd), args: args === undefined ? {} : args }));
    } catch (error) {
      throw error && typeof error.message === 'string' ? error.message : String(error);
    }
    return typeof answer === 'string' ? parse(answer) : null;
  }

  Object.defineProperty(window, '__QELO__', {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });

  const external = ['http://', 'https://', 'mailto:', 'tel:'];
  document.addEventListener('click', (event) => {
    const start = event.target instanceof Element ? event.target : null;
    const link = start && start.closest('a');
    if (!link) return;
    const href = link.href;
    if (!href || link.target !== '_blank' || !external.some((p) => href.startsWith(p))) return;
    event.preventDefault();
    invoke('plugin:shell|open', { path: href }).catch(() => {});
  });
})();
)JS";

std::string app_url(std::string_view page) {
  // The start page is the origin's root; the protocol answers "/" with "/index.html".
  if (page == "index.html") return std::string(kAppOrigin) + "/";
  return std::string(kAppOrigin) + "/" + std::string(page);
}

bool is_app_uri(std::string_view uri) {
  std::string root = std::string(kAppOrigin) + "/";
  return uri == kAppOrigin || uri.starts_with(root);
}

bool is_blank_uri(std::string_view uri) {
  return uri.empty() || uri == "about:blank" || uri == "about:srcdoc";
}

// WebKit's hardware-acceleration policy for the window. Never: measured on the design page under
// Xvfb (bench/desktop-memory), it takes about half the memory of WebKit's default (the web
// process keeps no composited layers), its animations run at the same rate, and a scroll has far
// shorter hitches, though fewer frames a second. QELO_HARDWARE_ACCELERATION=never, always,
// on-demand or webkit (WebKit's own default) overrides the choice, so that each can be measured
// on the same program.
constexpr WebKitHardwareAccelerationPolicy kAccelerationPolicy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;

void set_acceleration_policy(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  auto asked = env_text("QELO_HARDWARE_ACCELERATION");
  WebKitHardwareAccelerationPolicy policy = kAccelerationPolicy;
  if (asked == "webkit") return;
  if (asked == "never") policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  if (asked == "always") policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (asked == "on-demand") policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
  webkit_settings_set_hardware_acceleration_policy(settings, policy);
}

std::filesystem::path webkit_folder(const char* base, std::string_view identifier) {
  return std::filesystem::path(base) / std::string(identifier);
}

// An answer travelling from a worker thread back to the window's thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  commands::CommandResult result;
};

gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  if (pending->result) {
    JSCValue* value = jsc_value_new_string(pending->context, pending->result->c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending->reply, pending->result.message().c_str());
  }
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
  return G_SOURCE_REMOVE;
}

// A responder that may be called from any thread; the reply is always made on the window's thread.
std::function<void(commands::CommandResult)> responder(WebKitScriptMessageReply* reply, JSCContext* context) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  return [reply, context](commands::CommandResult result) {
    auto* pending = new PendingReply{reply, context, std::move(result)};
    // Answered on the window's thread itself: at once, without a trip through the event loop.
    if (g_main_context_is_owner(g_main_context_default())) {
      deliver_reply(pending);
      return;
    }
    // Default priority: an answer is as urgent as input, not something for idle time.
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver_reply, pending, nullptr);
  };
}

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

struct WindowHost::Impl {
  Impl(const AppContext& c, SqlBridge& s, CommandHandler h, HostOptions o)
      : context(c),
        sql(s),
        handler(std::move(h)),
        options(o),
        workers(std::max(2u, std::thread::hardware_concurrency())),
        sql_queue(workers.get_executor()) {}

  const AppContext& context;
  SqlBridge& sql;
  CommandHandler handler;
  HostOptions options;
  boost::asio::thread_pool workers;
  // The page's SQL requests run one at a time in the order they arrived, off the window's thread.
  boost::asio::strand<boost::asio::thread_pool::executor_type> sql_queue;
  // Requests sent to `sql_queue` and not yet run to their end.
  std::atomic<std::size_t> sql_queued{0};

  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int exit_code = 0;

  Result<void> build_web_context();
  Result<void> create_window();
  void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void invoke(CommandRequest request);
  nlohmann::json window_query(std::string_view name);
  void open_external(const std::string& uri);

  // GTK and WebKit signal handlers.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_ready(gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
};

Result<void> WindowHost::Impl::build_web_context() {
  // WebKit's own folders default to names taken from the executable; they belong to the
  // application identifier instead, and follow XDG_DATA_HOME / XDG_CACHE_HOME.
  auto data_dir = webkit_folder(g_get_user_data_dir(), context.identifier);
  auto cache_dir = webkit_folder(g_get_user_cache_dir(), context.identifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  std::string scheme(kAppScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), &Impl::on_scheme_request, this,
                                         nullptr);

  save_downloads(
      web_context,
      [](void* self) -> GtkWindow* {
        auto* impl = static_cast<Impl*>(self);
        return impl->window != nullptr ? GTK_WINDOW(impl->window) : nullptr;
      },
      this, !options.automation);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(&Impl::on_automation_started), this);
  }

  content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::qelo", G_CALLBACK(&Impl::on_message), this);
  install_print_script(content);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler,
                                                                              nullptr)) {
    return make_error("no se pudo registrar el puente de órdenes de la ventana");
  }
  return {};
}

Result<void> WindowHost::Impl::create_window() {
  const WindowConfig& config = context.window;
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                      "user-content-manager", content, "is-controlled-by-automation",
                                      options.automation ? TRUE : FALSE, nullptr));
  if (view == nullptr) return make_error("no se pudo crear la vista web de la ventana main");
  set_acceleration_policy(view);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::string title(config.title);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable ? TRUE : FALSE);

  GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                             nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), this);
  g_signal_connect(view, "close", G_CALLBACK(&Impl::on_view_close), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(&Impl::on_create), this);
  handle_printing(view, content);
  g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), this);

  webkit_web_view_load_uri(view, app_url(config.page).c_str());
  gtk_widget_show_all(window);
  return {};
}

namespace {

// A file of the application that is not there: 404, as a web host answers it, so that the page's
// own requests see the status and a link to a missing file saves nothing.
void finish_not_found(WebKitURISchemeRequest* request) {
  static constexpr std::string_view kBody = "No existe este archivo en QELO App.";
  GInputStream* stream = g_memory_input_stream_new_from_data(kBody.data(), static_cast<gssize>(kBody.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(kBody.size()));
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "text/plain; charset=utf-8");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void WindowHost::Impl::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const EmbeddedTable& files = *impl->context.files;
  if (!is_app_uri(uri)) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no existe %s", std::string(uri).c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const EmbeddedFile* file = resolve_request(files, webkit_uri_scheme_request_get_path(request));
  if (file == nullptr) {
    finish_not_found(request);
    return;
  }
  auto plain = decompress(files, *file);
  if (!plain) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, plain.message().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(*plain));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  std::string type(content_type_for(file->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The same type as a header, so the page's own fetches see it too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  std::string caching(cache_control_for(*file));
  soup_message_headers_append(headers, "Cache-Control", caching.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

gboolean WindowHost::Impl::on_message(WebKitUserContentManager*, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Impl*>(self)->handle_message(message, reply);
  return TRUE;
}

void WindowHost::Impl::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(message);
  auto respond = responder(reply, js);

  std::string text;
  if (jsc_value_is_string(message)) {
    char* raw = jsc_value_to_string(message);
    text = raw;
    g_free(raw);
  }
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    respond(make_error("mensaje inválido para el puente de órdenes"));
    return;
  }
  CommandRequest request;
  request.name = parsed["cmd"].get<std::string>();
  request.args =
      parsed.contains("args") && !parsed["args"].is_null() ? parsed["args"] : nlohmann::json::object();
  request.respond = std::move(respond);

  // Only the application's own page in the window `main` is granted anything; the navigation
  // policy keeps every other origin out of the window, this is the second lock.
  const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  if (page == nullptr || !is_app_uri(page)) {
    request.respond(make_error(not_allowed_text(request.name)));
    return;
  }
  invoke(std::move(request));
}

void WindowHost::Impl::invoke(CommandRequest request) {
  const std::string label(context.window.label);
  switch (route_host_command(label, request.name)) {
    case HostRoute::program: {
      std::string name = request.name;
      if (!handler(request, workers)) request.respond(make_error(not_found_text(name)));
      return;
    }
    case HostRoute::refused:
      request.respond(make_error(not_allowed_text(request.name)));
      return;
    case HostRoute::not_found:
      request.respond(make_error(not_found_text(request.name)));
      return;
    case HostRoute::sql: {
      // A short read with nothing queued before it is answered here and now: two thread hops
      // would cost more than the statement. Anything longer, or that writes, goes to the queue.
      if (host_operation(request.name) == "select" && sql_queued.load() == 0) {
        try {
          if (auto answer = sql.try_select_here(request.args, kSelectHereBudget)) {
            request.respond(*answer ? commands::CommandResult(json_text(**answer))
                                    : commands::CommandResult(answer->error()));
            return;
          }
        } catch (const std::exception&) {
          // Tried again on the queue, which answers whatever happens.
        }
      }
      // The bridge serialises each database on its connection; the window never waits for it.
      auto task = std::make_shared<CommandRequest>(std::move(request));
      sql_queued.fetch_add(1);
      boost::asio::post(sql_queue, [this, task] {
        commands::CommandResult result = [&]() -> commands::CommandResult {
          try {
            auto answer = sql.handle(host_operation(task->name), task->args);
            if (!answer) return answer.error();
            return json_text(*answer);
          } catch (const std::exception& e) {
            return make_error(e.what());  // the page's call must be answered whatever happens
          }
        }();
        sql_queued.fetch_sub(1);
        task->respond(std::move(result));
      });
      return;
    }
    case HostRoute::shell_open: {
      auto target = open_target(request.args);
      if (!target) {
        request.respond(target.error());
        return;
      }
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(target->c_str(), nullptr, &error)) {
        std::string reason = error != nullptr ? error->message : "";
        g_clear_error(&error);
        request.respond(make_error("no se pudo abrir «" + *target + "»: " + reason));
        return;
      }
      request.respond(std::string("null"));
      return;
    }
    case HostRoute::app_query: {
      auto answer = app_query(context, request.name);
      request.respond(answer ? commands::CommandResult(json_text(*answer)) : answer.error());
      return;
    }
    case HostRoute::window_query:
      request.respond(json_text(window_query(request.name)));
      return;
  }
}

nlohmann::json WindowHost::Impl::window_query(std::string_view name) {
  auto operation = host_operation(name);
  GtkWindow* gtk_window = GTK_WINDOW(window);
  int scale = gtk_widget_get_scale_factor(window);
  if (operation == "title") return gtk_window_get_title(gtk_window);
  if (operation == "scale_factor") return scale;
  if (operation == "inner_size") {
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(view), &area);
    return {{"width", area.width * scale}, {"height", area.height * scale}};
  }
  if (operation == "outer_size") {
    GdkRectangle frame{};
    if (GdkWindow* gdk = gtk_widget_get_window(window)) gdk_window_get_frame_extents(gdk, &frame);
    return {{"width", frame.width * scale}, {"height", frame.height * scale}};
  }
  if (operation == "is_maximized") return gtk_window_is_maximized(gtk_window) != FALSE;
  if (operation == "is_resizable") return gtk_window_get_resizable(gtk_window) != FALSE;
  if (operation == "is_visible") return gtk_widget_get_visible(window) != FALSE;
  if (operation == "is_focused") return gtk_window_is_active(gtk_window) != FALSE;
  if (operation == "is_decorated") return gtk_window_get_decorated(gtk_window) != FALSE;
  return nullptr;
}

void WindowHost::Impl::open_external(const std::string& uri) {
  if (!open_scope_allows(uri)) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::fprintf(stderr, "no se pudo abrir «%s»: %s\n", uri.c_str(), error != nullptr ? error->message : "");
    g_clear_error(&error);
  }
}

gboolean WindowHost::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw != nullptr ? raw : "";

  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_uri(uri) || is_blank_uri(uri))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A file the page offers (a blob of its own): saved, never shown in place of the application.
  if (is_app_blob_uri(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // Away from the application: never in this window. What the user asked for (a click, a key)
  // goes to the system's default handler; what a script or a frame asked for on its own is dropped.
  webkit_policy_decision_ignore(decision);
  bool asked_by_user =
      webkit_navigation_action_is_user_gesture(action) ||
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (asked_by_user && !is_app_uri(uri)) impl->open_external(uri);
  return TRUE;
}

GtkWidget* WindowHost::Impl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // The window `main` is the only window: a request for a new one opens an outside address in
  // the system's default handler and creates nothing.
  auto* impl = static_cast<Impl*>(self);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw != nullptr ? raw : "";
  if (!is_app_uri(uri) && webkit_navigation_action_is_user_gesture(action)) impl->open_external(uri);
  return nullptr;
}

void WindowHost::Impl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document replaced the page (a reload, a navigation). A transaction the old page left
  // open can never be finished by anyone; rolled back after the old page's last requests and
  // before the new page's first, the new page's writes cannot end up inside it.
  // The same goes for the connection's settings: a page turns foreign keys off to replace whole
  // tables (a restore) and on again when done; a reload in between would leave every later write
  // unchecked. Set after the rollback, as the setting cannot change inside a transaction.
  auto* impl = static_cast<Impl*>(self);
  for (std::string_view db : impl->context.sql_preload) {
    auto statement = [&db](const char* query) {
      return nlohmann::json{{"db", db}, {"query", query}, {"values", nlohmann::json::array()}};
    };
    boost::asio::post(impl->sql_queue, [impl, rollback = statement("ROLLBACK"),
                                        checks = statement("PRAGMA foreign_keys = ON")] {
      static_cast<void>(impl->sql.handle("execute", rollback));  // "no transaction is active" is the usual answer
      if (auto set = impl->sql.handle("execute", checks); !set) {
        std::fprintf(stderr, "no se pudieron activar las claves foráneas: %s\n", set.message().c_str());
      }
    });
  }
}

void WindowHost::Impl::on_view_close(WebKitWebView*, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (impl->window != nullptr) gtk_widget_destroy(impl->window);
}

void WindowHost::Impl::on_destroy(GtkWidget*, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  impl->window = nullptr;
  impl->view = nullptr;
  gtk_main_quit();
}

gboolean WindowHost::Impl::on_ready(gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (impl->window == nullptr) {
    if (auto created = impl->create_window(); !created) {
      std::fprintf(stderr, "%s\n", created.message().c_str());
      impl->exit_code = 101;
      gtk_main_quit();
    }
  }
  return G_SOURCE_REMOVE;
}

void WindowHost::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                             gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  std::string name(impl->context.product_name);
  webkit_application_info_set_name(info, name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_create_web_view), self);
}

WebKitWebView* WindowHost::Impl::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The driver gets the window `main`; there is never a second one.
  auto* impl = static_cast<Impl*>(self);
  if (impl->window == nullptr) on_ready(self);
  return impl->view;
}

WindowHost::WindowHost(const AppContext& context, SqlBridge& sql, CommandHandler handler, HostOptions options)
    : impl_(std::make_unique<Impl>(context, sql, std::move(handler), options)) {}

WindowHost::~WindowHost() = default;

Result<void> WindowHost::build() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_error("no se pudo abrir la pantalla: no hay una sesión gráfica disponible (DISPLAY)");
  }
  if (auto built = impl_->build_web_context(); !built) return built;
  std::vector<std::string> preload(impl_->context.sql_preload.begin(), impl_->context.sql_preload.end());
  return impl_->sql.preload(preload);
}

int WindowHost::run() {
  g_idle_add(&Impl::on_ready, impl_.get());
  gtk_main();
  impl_->sql.close_all();
  impl_->workers.stop();
  return impl_->exit_code;
}

}  // namespace qelo::host
