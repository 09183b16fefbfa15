#pragma once

#include "client/APIClient.h"
#include "copywriting/RefineStream.h"

class Clock;

namespace RefineStreamLimits {
constexpr qsizetype maxLineBytes = 1024 * 1024;
constexpr qint64 maxBodyBytes = 32LL * 1024 * 1024;
constexpr qint64 readBufferBytes = 256 * 1024;
constexpr qsizetype sliceBytes = 16 * 1024;
constexpr qsizetype maxBufferedFrames = 8192;
constexpr qint64 idleMs = 60 * 1000;
constexpr qint64 deadlineMs = 3 * 60 * 1000;
} // namespace RefineStreamLimits

// Reads the server-sent-event answer of a refine request into the stream.
//
// The request is sent at once through client.startStream, on the client's
// stream connections (open streams never hold the connections that JSON
// requests need). A status other than 200 ends the stream with
// APIError::http before the body is read. The body is cut into lines at
// 0x0A, each decoded as UTF-8 (bad sequences become U+FFFD), parsed by
// feedSSELine and yielded as frames as soon as each event is complete; a
// last line without a line feed is parsed at the end, an event left open is
// dropped.
//
// Bounds: the reply buffers at most readBufferBytes (Qt stops reading the
// socket while it is full); the reader parses at most sliceBytes per turn of
// the event loop, and pauses while maxBufferedFrames frames wait for the
// consumer. A line longer than maxLineBytes ends the stream with
// APIError::decode; an announced length or received bytes above bodyCap
// (maxBodyBytes, unless a test tries the cap with a few MiB) end it with
// APIError::network. No byte for idleMs, or no end within
// deadlineMs of the start (both on clock, which must outlive the stream), end
// it with a network error whose timedOut() is true. All of these abort the
// transfer. When the stream ends from the consumer's side (dropped,
// cancelled, its token cancelled) the transfer is aborted and the stream's
// end is the cancellation outcome; only time-outs and transport failures are
// network errors. Nothing is reported to the error reporter.
void startRefineStream(RefineContinuation continuation, APIClient &client, const APIClient::RawRequest &request,
                       Clock *clock, qint64 bodyCap = RefineStreamLimits::maxBodyBytes);
