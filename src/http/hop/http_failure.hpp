#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "http/hop/transport_fault.hpp"
#include "http/http_types.hpp"
#include "http/obstacle.hpp"

namespace corvane {

/// A transport failure as the request conventions describe it: the URL first
/// requested and ": " (left out when it is not a URL), the kind, then
/// ": " + message and ": " + cause where present.
std::string transport_failure_from(const std::optional<std::string>& url, std::string_view kind,
                                   std::string_view message = {}, std::string_view cause = {});
std::string transport_failure(const std::optional<std::string>& url, const TransportFault& fault);

/// "<final url>: status code N", with " (redirected from <first url>)" after a redirect.
std::string status_failure(const std::string& final_url, long status, const std::optional<std::string>& first_url);

// Faults found in a response head.
TransportFault head_too_large(std::size_t limit);
TransportFault malformed_status_line();
TransportFault no_final_response(long last_interim_status);
TransportFault no_response_head();
TransportFault status_disagrees(long in_head, long from_transfer);
TransportFault differing_content_lengths();
TransportFault folded_header_line();
/// A Transfer-Encoding other than chunked, or anything after chunked.
TransportFault unsupported_transfer_coding();
/// A Content-Length that is not a number.
TransportFault invalid_content_length();
/// A Content-Length too large for the transfer to hold, which would
/// otherwise read it as no length at all.
TransportFault content_length_too_large();
/// A Content-Length beside a chunked Transfer-Encoding: two framings of one
/// body.
TransportFault content_length_beside_chunked();
TransportFault content_length_beside_identity();
/// More fields than the transfer takes, interim heads included.
TransportFault head_too_many_fields(std::size_t limit);

// Faults of the transfer machinery itself.
TransportFault refused_option(std::string_view option, CURLcode code);
TransportFault multi_failure(CURLMcode code);
TransportFault too_many_redirects(int limit);
TransportFault bad_location(std::string reason);

/// Describes a transfer that ended before its response head, from curl's
/// result, error text and the system's error number.
std::string describe_transfer_failure(CURL* easy, CURLcode result, const char* error_buffer,
                                      const std::optional<std::string>& shown, const std::string& host_and_port);

/// The host's name did not resolve: the resolver's own words.
TransportFault dns_failed(const std::string& host_and_port, std::string resolver_text);
/// The resolver gave no answer within the connection phase's budget.
TransportFault dns_no_answer(const std::string& host_and_port, std::chrono::milliseconds budget);
/// curl set out to look the name up itself instead of taking our answer.
TransportFault dns_bypassed(const std::string& host_and_port);

/// The request ran past its deadline before its head was complete.
TransportFault deadline_passed(std::chrono::milliseconds deadline);

/// Nothing arrived for the inactivity limit while the head was awaited.
TransportFault nothing_arrived(std::chrono::milliseconds limit);

/// The head was not complete within its limit after the request was sent
/// ("timed out waiting for the response: no complete response head within 60 s").
TransportFault head_not_complete(std::chrono::milliseconds limit);

/// No body byte within its limit of the request's start, redirects included
/// ("timed out waiting for the response: the body did not begin within
/// 120 s of the request").
TransportFault body_not_begun(std::chrono::milliseconds limit);

/// The same, found while the body was awaited after the head.
HttpFailure body_start_passed(std::chrono::milliseconds limit);

/// The request ran past its deadline while its body was read ("timed out: no
/// complete answer within 120 s").
HttpFailure body_past_deadline(std::chrono::milliseconds deadline);

/// The body arrived slower than the floor ("the download is slower than
/// 1 KiB/s over 60 s").
HttpFailure body_too_slow(const MinimumSpeed& floor);

/// curl's multi interface failed while the body was read.
HttpFailure body_multi_failure(CURLMcode code);

/// Nothing arrived for the inactivity limit while the body was read
/// ("timed out waiting for response data: nothing arrived for 60 s").
HttpFailure body_silent(std::chrono::milliseconds limit);

/// A body framed by the connection's end, over TLS, whose connection ended
/// without close_notify.
HttpFailure body_without_close_notify();

/// A body that ended in a curl failure after its head.
HttpFailure body_failure(CURLcode result, const char* error_buffer);

/// Trailers that brought the response's fields past what the transfer takes.
HttpFailure body_too_many_fields(std::size_t limit);

/// A body whose gzip stream is corrupt or cut off.
HttpFailure gzip_failure(std::string reason);
HttpFailure gzip_cut_off();

}  // namespace corvane
