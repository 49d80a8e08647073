/*
 * Checks that an error keeps its own copy of its text, that it can be caught as the standard
 * exception, and that formatted text comes back at full length.
 */
#include "core/KivError.h"
#include "core/TextFormat.h"

#include <gtest/gtest.h>

#include <string>

TEST(KivError, OwnsItsTextSoLaterErrorsDoNotOverwriteIt)
{
    // Two errors of one family composed one after the other keep their own texts.
    const KivError first(FormatText("Can't open file for input: %s", "a.ini"));
    const KivError second(FormatText("Can't open file for input: %s", "b.ini"));
    EXPECT_STREQ(first.what(), "Can't open file for input: a.ini");
    EXPECT_STREQ(second.what(), "Can't open file for input: b.ini");

    const KivError copy = first;
    EXPECT_STREQ(copy.what(), first.what());
}

TEST(KivError, IsCaughtAsTheStandardException)
{
    try {
        throw KivError("Illegal plane value.");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Illegal plane value.");
    }
}

TEST(TextFormat, LongTextsAreNotCut)
{
    // A long argument would expose a fixed-size buffer: the 8 characters of "Loader: " and the
    // path make 1008, and all of them must come back.
    const std::string path(1000, 'x');
    EXPECT_EQ(FormatText("%s: %s", "Loader", path.c_str()), "Loader: " + path);
    EXPECT_EQ(FormatText("Door %d is locked", 12), "Door 12 is locked");
    EXPECT_EQ(FormatText("%s", ""), "");
}
