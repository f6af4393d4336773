#include "app/desktop/scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "app/desktop/page_files.hpp"

namespace tovira::desktop {
namespace {

// The page's one policy, sent with every answer of the scheme (a 404 too, so
// no document of this origin runs without it). Only the page's own files;
// inline style for the markup's style attributes, data: images for the
// style sheet's drawn arrow. No frames, plugins, <base> or form posts, and
// no embedding of these documents anywhere.
constexpr const char* kPagePolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; frame-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void finish(WebKitURISchemeRequest* request, int status, std::string_view reason, std::string_view content_type,
            std::string body) {
  const auto size = static_cast<gint64>(body.size());
  // The bytes own the text, so the stream may outlive this call.
  auto* owned = new std::string(std::move(body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, std::string(reason).c_str());
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Without the header the page's own requests (fetch) would see no type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_replace(headers, "Content-Security-Policy", kPagePolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<PageFile> file;
  if (uri != nullptr && path != nullptr) file = page_file_for_request(uri, path);
  if (!file) {
    finish(request, 404, "Not Found", "text/plain", "Not Found");
    return;
  }
  finish(request, 200, "OK", file->content_type, std::move(file->body));
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tovira::desktop
