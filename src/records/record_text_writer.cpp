#include "records/record_text_writer.hpp"

namespace quorvane::records {

ItemsText::ItemsText(std::size_t expected) : out_(R"({"items":[)"), room_(expected, out_.size()) {}

std::string ItemsText::finish() && {
    out_ += "]}";
    TextRoom::trim(out_);
    return std::move(out_);
}

}  // namespace quorvane::records
