#include "records/record_text_writer.hpp"

namespace quorvane::records {

ItemsText::ItemsText(std::size_t expected, TextBudget* budget) : text_(R"({"items":[)", "]}", expected, budget) {}

std::string ItemsText::finish() && { return std::move(text_).finish(); }

}  // namespace quorvane::records
