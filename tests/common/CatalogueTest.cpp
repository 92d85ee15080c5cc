#include "common/Catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kp;

namespace {

// A catalogue of two texts, the rest left to their source.
std::string Lookup(const char* context, const char* source) {
    if (std::strcmp(context, "T") == 0 && std::strcmp(source, "共 %n 个") == 0)
        return "%n in all";
    if (std::strcmp(context, "T") == 0 && std::strcmp(source, "文件 %1 第 %2 行") == 0)
        return "line %2 of file %1";
    return source;
}

std::string LookupPlural(const char* context, const char* source, int n) {
    if (std::strcmp(context, "T") == 0 && std::strcmp(source, "共 %n 个") == 0)
        return n == 1 ? "%n item" : "%n items";
    return Lookup(context, source);
}

class CatalogueTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetCatalogue(nullptr);
        SetPluralCatalogue(nullptr);
    }
};

TEST_F(CatalogueTest, PlaceholdersAreFilledOnceInTheTranslationsOrder) {
    struct Row {
        const char* text;
        std::string expected;
    };
    const Row rows[] = {
        {"文件 %1 第 %2 行", "文件 /a%2 第 7 行"}, // what an argument brings stays as it is
        {"%2%1", "7/a%2"},
        {"%1 %3", "/a%2 %3"}, // no third argument: the placeholder stays
        {"100% %1", "100% /a%2"},
        {"%", "%"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FillPlaceholders(row.text, {"/a%2", "7"}), row.expected) << row.text;
    SetCatalogue(&Lookup);
    EXPECT_EQ(FillPlaceholders(Translate("T", "文件 %1 第 %2 行"), {"/a%2", "7"}),
              "line 7 of file /a%2");
}

TEST_F(CatalogueTest, PluralFormsFollowTheCountAndFallBackToTheSingularLookup) {
    EXPECT_EQ(TranslatePlural("T", "共 %n 个", 3), "共 3 个");
    EXPECT_EQ(TranslatePlural("T", "%n/%n", -2), "-2/-2");
    SetCatalogue(&Lookup);
    EXPECT_EQ(TranslatePlural("T", "共 %n 个", 1), "1 in all");
    SetPluralCatalogue(&LookupPlural);
    EXPECT_EQ(TranslatePlural("T", "共 %n 个", 1), "1 item");
    EXPECT_EQ(TranslatePlural("T", "共 %n 个", 0), "0 items");
    EXPECT_EQ(TranslatePlural("T", "共 %n 个", 12), "12 items");
    EXPECT_EQ(TranslatePlural("T", "其他 %n", 5), "其他 5");
}

} // namespace
