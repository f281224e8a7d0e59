/*
 * Reads company assets through the storage layer and compares them with rows written directly in
 * SQL. The set-up seeds a temporary database for each test, and a helper runs the asynchronous
 * read on its pool until the result is there. That result has three outcomes to tell apart: a
 * storage error, no such row, and an asset with its media type and bytes.
 */
#include "branding/asset_store.hpp"

#include <gtest/gtest.h>

#include "storage/operations.hpp"
#include "support/temp_database.hpp"

namespace quorvane::branding {
namespace {

using testing::run_async;
using testing::TempDatabase;

class CompanyAssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The odd media type, with a capital, a parameter and a trailing blank, shows any tidying
        // on the way out; the bytes starting with 00 show any cut at a zero.
        db.exec(
            "INSERT INTO company_assets (company_id, name, mime, data) VALUES "
            "('default', 'logo', 'image/png', X'89504E47'),"
            "('acme', 'logo', 'image/x-Acme; odd=1 ', X'00FF0010'),"
            "('acme', 'invoice_template', 'text/html', X'3C703E')");
    }

    storage::Result<std::optional<CompanyAsset>> get(std::string company, std::string name) {
        return run_async(storage::read(db.pool(), company_asset, std::move(company), std::move(name)));
    }

    TempDatabase db;
};

TEST_F(CompanyAssetsTest, ReturnsMimeAndBytesAsStored) {
    auto logo = get("acme", "logo");
    ASSERT_TRUE(logo.has_value()) << logo.error().message;
    ASSERT_TRUE(logo->has_value());
    EXPECT_EQ((*logo)->mime, "image/x-Acme; odd=1 ");
    EXPECT_EQ((*logo)->data, (storage::Blob{0x00, 0xFF, 0x00, 0x10}));
}

TEST_F(CompanyAssetsTest, NoFallbackToTheDefaultCompany) {
    // Each pair misses one half of the key: beta has no rows although the default company has a
    // logo, and the default company lacks a template that acme has.
    for (auto [company, name] :
         {std::pair{"beta", "logo"}, std::pair{"acme", "dunning_template"}, std::pair{"default", "invoice_template"}}) {
        auto asset = get(company, name);
        ASSERT_TRUE(asset.has_value()) << asset.error().message;
        EXPECT_FALSE(asset->has_value()) << company << "/" << name;
    }
}

// Bytes that are not stored as a BLOB are an error; a media type stored as a
// BLOB reads as its text, as every text column does.
TEST_F(CompanyAssetsTest, DataNotStoredAsBytesIsAnError) {
    db.exec(
        "INSERT INTO company_assets (company_id, name, mime, data) VALUES "
        "('beta', 'logo', 'image/png', 'text'), ('gamma', 'logo', X'696D6167652F706E67', X'89')");
    auto beta = get("beta", "logo");
    ASSERT_FALSE(beta.has_value());
    EXPECT_EQ(beta.error().kind, storage::StorageError::Kind::decode);
    EXPECT_EQ(beta.error().message, "column company_assets.data has an unexpected type");
    auto gamma = get("gamma", "logo");
    ASSERT_TRUE(gamma.has_value()) << gamma.error().message;
    ASSERT_TRUE(gamma->has_value());
    EXPECT_EQ((*gamma)->mime, "image/png");
    EXPECT_EQ((*gamma)->data, storage::Blob{0x89});
}

}  // namespace
}  // namespace quorvane::branding
