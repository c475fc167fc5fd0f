// What the window says about a fetch that went wrong: one short line in Chinese, shown where the note
// stands, so that a page that could not be read is never mistaken for a page without an article.
#pragma once

#include "fetch/fetch_page.h"
#include "text/byte_text.h"

namespace reader {

// The line for a fetch that ended with a failure, or the empty text when it did not fail. It begins with
// "读取失败：" when no byte arrived and with "页面没有读完：" when part of the page did (the window still
// shows what that part yields); a page past the size limit is "页面超过 64 MB，只读取了前 64 MB". The
// client's reasons that a reader can act on (an empty address, one without http:// or https://, a host
// that is not found, a connection that is not taken, a time-out, a stalled server, a certificate or TLS
// failure, a broken connection, too many redirects, a redirect to a scheme the reader does not fetch) get
// words of their own; any other reason follows the opening in the client's own words.
GbkText fetchFailureLine(const FetchOutcome& outcome);

}  // namespace reader
