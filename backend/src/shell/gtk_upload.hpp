#pragma once
// The window's end of the page's uploads (see bridge/served_files.hpp), to
// "/upload" of the app's own scheme. WebKit cannot hand the app a body that
// is a Blob of the page, so the page sends the bytes in pieces it reads one
// at a time: a POST with the target and `size` and no body begins the upload
// and is answered with its `id`; then each piece in order is a POST with that
// `id`, answered with null, and the last with the stored file's path. Any
// failure is answered with the error, and the upload is gone.

#include <webkit2/webkit2.h>

#include "app.hpp"

namespace orvane::shell {

void receive_upload(WebKitURISchemeRequest* req, const AppHandle& app);

}  // namespace orvane::shell
