#pragma once

#include "client/APIClient.h"
#include "copywriting/RefineStream.h"

// Reads the server-sent-event answer of a refine request into the stream.
//
// The request is sent at once through client.startRaw (its time-out is an
// idle time-out: the transfer ends when no byte arrives for that long). A
// status other than 200 ends the stream with APIError::http before the body
// is read. The body is cut into lines at 0x0A, each decoded as UTF-8 (bad
// sequences become U+FFFD), parsed by feedSSELine and yielded as frames as
// soon as each event is complete; a last line without a line feed is parsed
// at the end, an event left open is dropped.
//
// A line longer than maxLineBytes ends the stream with APIError::decode; a
// body longer than maxBodyBytes ends it with APIError::network; both abort
// the transfer. When the stream ends from the consumer's side (dropped,
// cancelled, its token cancelled) the transfer is aborted and the stream's
// end is the cancellation outcome; only the idle time-out and transport
// failures are network errors. Nothing is reported to the error reporter.
void startRefineStream(RefineContinuation continuation, APIClient &client, const APIClient::RawRequest &request);

namespace RefineStreamLimits {
constexpr qsizetype maxLineBytes = 1024 * 1024;
constexpr qint64 maxBodyBytes = 32LL * 1024 * 1024;
} // namespace RefineStreamLimits
