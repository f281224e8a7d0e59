/*
 * Holds the small decisions around sending a letter, free of database and network: which channel
 * applies, whether mail is possible, what the mail contains and how the moment of sending is
 * written. The time is built by finding the local offset first and then writing the shifted clock
 * reading with that offset.
 */
#include "dunning/letter_sending_rules.hpp"

#include <ctime>
#include <fmt/format.h>

#include "common/dates.hpp"
#include "common/white_space.hpp"
#include "dunning/letter_document_rules.hpp"

namespace quorvane::dunning {

// The result refers to one of the two constants, not to the request's text, so it may outlive the
// request.
std::string_view channel_of(const std::optional<std::string>& requested) {
    return requested && *requested == channel_post ? channel_post : channel_email;
}

bool reachable_by_email(const InvoiceDunning& state) {
    return state.relation && state.relation->email && !is_blank(*state.relation->email);
}

// Without a relation the recipient has an empty name and no address, so reachable_by_email has to
// be asked first.
delivery::PdfMail letter_mail(const InvoiceDunning& state, std::string pdf) {
    return delivery::PdfMail{
        .recipient = {.name = state.relation ? state.relation->name : std::string(),
                      .email = state.relation ? state.relation->email : std::nullopt},
        .subject = state.subject,
        .body = state.body,
        .file_name = letter_file_name(state.invoice),
        .pdf = std::move(pdf),
        .reference = state.invoice.number,
    };
}

std::string offset_time_text(std::chrono::system_clock::time_point moment, std::chrono::seconds offset) {
    // time_text writes UTC with "+00:00": shifted by the offset, its clock
    // reading is the local one, and only the offset is left to replace.
    std::string text = time_text(moment + offset);
    // Cuts the six characters of "+00:00".
    text.resize(text.size() - 6);
    const auto minutes = offset.count() / 60;
    // The sign is split off because division and remainder would both come out negative: -12600
    // seconds are -210 minutes, written "-03:30".
    const auto magnitude = minutes < 0 ? -minutes : minutes;
    text += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

std::string local_time_text(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    // The offset is the one in force at that moment, daylight saving included.
    localtime_r(&seconds, &local);
    return offset_time_text(moment, std::chrono::seconds(local.tm_gmtoff));
}

}  // namespace quorvane::dunning
