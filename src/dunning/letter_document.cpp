// render_dunning_document: the letterhead, then the company's renderer (the
// template engine, or the built-in letter drawn on the render pool) over the
// same company block.
#include "common/dates.hpp"
#include "common/try.hpp"
#include "documents/service.hpp"
#include "dunning/letter_document_rules.hpp"
#include "dunning/letter_pdf.hpp"
#include "dunning/service.hpp"
#include "storage/setting_reader.hpp"

namespace quorvane::dunning {

namespace asio = boost::asio;

namespace keys = records::setting_keys;

// `state` and `dunning` are held by reference across every suspension, so the caller must keep
// both alive until the result is there; `company_id` is a copy owned by the coroutine.
asio::awaitable<http::ApiResult<std::string>> render_dunning_document(const http::AppState& state,
                                                                      std::string company_id,
                                                                      const InvoiceDunning& dunning) {
    QV_CO_TRY(const auto letterhead, co_await documents::load_company_letterhead(*state.pool, company_id));
    const std::string renderer = co_await storage::read_setting(*state.pool, company_id, keys::pdf_renderer);
    const std::string today = format_date(today_local());
    // Just the exact text "nodl" selects the template engine; any other value, an empty one
    // included, falls through to the built-in letter.
    if (renderer == "nodl") {
        // Read in this branch alone, since LetterPdfInput has no place for an IBAN.
        QV_CO_TRY(const std::string iban, co_await storage::read_setting(*state.pool, company_id, keys::company_iban));
        auto data = nodl_letter_data(letter_engine_input(dunning, letterhead, iban, today));
        auto tmpl = co_await documents::load_dunning_template(state, company_id);
        co_return co_await documents::nodl_render_pdf(state, company_id, std::move(tmpl), std::move(data));
    }
    const auto input = letter_pdf_input(dunning, letterhead, today);
    QV_CO_TRY(const auto look, co_await documents::load_pdf_appearance(*state.pool, company_id));
    // The lambda captures `input` and `look` by reference; awaiting it here keeps both alive in
    // this frame while the drawing runs.
    co_return co_await documents::render_off_io(state, [&] { return render_dunning_letter_pdf(input, look); });
}

}  // namespace quorvane::dunning
