// Header property lists: look-ups, nodes the caller makes, and setproperty
// keeping a list whole.
#include "headertests.hpp"

namespace
{

using namespace headertests;

// Lookups return the first pair whose name matches exactly, with case kept: "RATE" finds 48000 and
// never reaches 44100, and "rate" is a different name.
TEST_F(Header, ListLookupsTakeTheFirstMatch)
{
    streams::MemFile out;
    appendall(out.file, {{"HEAD", ""}, {"RATE", "48000"}, {"RATE", "44100"}, {"rate", "x"}});
    EXPECT_STREQ(propertyvalue(out.file, "RATE"), "48000");
    EXPECT_STREQ(propertyvalue(out.file, "rate"), "x");
    EXPECT_EQ(propertyvalue(out.file, "NONE"), nullptr);
    EXPECT_EQ(findproperty(out.file, nullptr), nullptr);
    const Property *rate = findproperty(out.file, "RATE");
    ASSERT_NE(rate, nullptr);
    // findproperty returns the node itself, linked both ways, so its neighbours are HEAD before
    // and the second RATE after.
    EXPECT_STREQ(rate->prev->name, "HEAD");
    EXPECT_STREQ(rate->next->value, "44100");
    // A null name or a null value is refused with -1.
    EXPECT_EQ(appendproperty(out.file, nullptr, "v"), -1);
    EXPECT_EQ(appendproperty(out.file, "n", nullptr), -1);
}

TEST_F(Header, MakepropertyOwnsCopiesAndFailsCleanly)
{
    char name[] = "NAME";
    // makeproperty stores its own copies: changing the caller's array afterwards leaves node->name
    // "NAME", and the new node is unlinked.
    Property *node = makeproperty(name, "value");
    ASSERT_NE(node, nullptr);
    name[0] = 'X';
    EXPECT_STREQ(node->name, "NAME");
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(node->prev, nullptr);
    // The caller owns a node from makeproperty and frees its name, its value and the node one by
    // one.
    free(node->name);
    free(node->value);
    free(node);
    EXPECT_EQ(makeproperty(nullptr, "v"), nullptr);
    streams::MemFile out;
    // For each failmalloc setting from 1 to 3, makeproperty returns null and appendproperty -1,
    // and afterwards out has no list and headerstate HEADER_NONE, so a failed append leaves no
    // partial list behind.
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        faults::failmalloc(failing);
        EXPECT_EQ(makeproperty("n", "v"), nullptr);
        faults::failmalloc(failing);
        EXPECT_EQ(appendproperty(out.file, "n", "v"), -1);
        faults::failmalloc(0);
    }
    EXPECT_EQ(streamtable[fileno(out.file)].properties, nullptr);
    EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_NONE);
}

// setproperty: in place, before TAIL, or a whole header of its own; never
// after the header was written or read.
TEST_F(Header, SetpropertyKeepsTheListWhole)
{
    const struct {
        const char *name;
        Pairs before;
        const char *key;
        const char *value;
        Pairs after;
    } cases[] = {
        {"empty", {}, "RATE", "48000", {{"HEAD", ""}, {"RATE", "48000"}, {"TAIL", ""}}},
        {"empty, HEAD", {}, "HEAD", "h", {{"HEAD", "h"}, {"TAIL", ""}}},
        {"empty, TAIL", {}, "TAIL", "t", {{"HEAD", ""}, {"TAIL", "t"}}},
        {"new name",
         {{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"TAIL", ""}},
         "NAME",
         "x",
         {{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"NAME", "x"}, {"TAIL", ""}}},
        {"first of two",
         {{"HEAD", ""}, {"RATE", "1"}, {"RATE", "2"}, {"TAIL", ""}},
         "RATE",
         "3",
         {{"HEAD", ""}, {"RATE", "3"}, {"RATE", "2"}, {"TAIL", ""}}},
        {"no TAIL", {{"HEAD", ""}}, "NAME", "x", {{"HEAD", ""}, {"NAME", "x"}}},
        {"empty value",
         {{"HEAD", ""}, {"NAME", "x"}, {"TAIL", ""}},
         "NAME",
         "",
         {{"HEAD", ""}, {"NAME", ""}, {"TAIL", ""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::MemFile out;
        appendall(out.file, c.before);
        // On an empty list setproperty builds HEAD, the pair and TAIL, or sets HEAD's or TAIL's
        // value itself; an existing name changes only its first pair in place; a new name goes
        // before TAIL, or at the end when there is none.
        ASSERT_EQ(setproperty(out.file, c.key, c.value), 0);
        EXPECT_EQ(listof(streamtable[fileno(out.file)].properties), c.after);
        // Any successful set leaves the header pending, not yet written.
        EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_PENDING);
        // Written, the list is what a reader finds.
        if (c.after.front().first == "HEAD" && c.after.back().first == "TAIL") {
            // Only lists that start with HEAD and end with TAIL are written; the "no TAIL" case is
            // skipped.
            EXPECT_EQ(emitheader(out.file), 0);
            drainstream(out.file);
            std::string padded = harness::encodepairs(c.after);
            // Padding to a multiple of 4: HEAD, RATE 48000 and TAIL encode to 6 + 11 + 6 = 23
            // bytes, and (4 - 3) % 4 adds 1 zero byte.
            padded.append((4 - padded.size() % 4) % 4, '\0');
            EXPECT_TRUE(streams::samebytes(out.contents(), padded));
            EXPECT_EQ(setproperty(out.file, c.key, "later"), -1) << "after the header was written";
        }
    }
}

TEST_F(Header, SetpropertyRefusalsChangeNothing)
{
    streams::MemFile out;
    appendall(out.file, {{"HEAD", ""}, {"NAME", "old"}, {"TAIL", ""}});
    const char *old = propertyvalue(out.file, "NAME");
    // A null stream, name or value is refused.
    EXPECT_EQ(setproperty(nullptr, "NAME", "x"), -1);
    EXPECT_EQ(setproperty(out.file, nullptr, "x"), -1);
    EXPECT_EQ(setproperty(out.file, "NAME", nullptr), -1);
    // With failmalloc(1) set, both replacing a value and adding a new name return -1, and the list
    // stays as it was.
    faults::failmalloc(1);
    EXPECT_EQ(setproperty(out.file, "NAME", "new"), -1);
    EXPECT_EQ(setproperty(out.file, "RATE", "1"), -1);
    faults::failmalloc(0);
    EXPECT_EQ(listof(streamtable[fileno(out.file)].properties),
              (Pairs{{"HEAD", ""}, {"NAME", "old"}, {"TAIL", ""}}));
    // A value handed out before a change stays readable until the release.
    ASSERT_EQ(setproperty(out.file, "NAME", "new"), 0);
    // The pointer handed out before the replacement still reads "old".
    EXPECT_STREQ(old, "old");
    EXPECT_STREQ(propertyvalue(out.file, "NAME"), "new");

    streams::Pipe input;
    input.send(bytes("HEAD\0\0TAIL\0\0", 12));
    input.closeout();
    ASSERT_NE(loadheader(input.in), nullptr);
    // Once loadheader has read a header on the stream, setproperty on it is refused.
    EXPECT_EQ(setproperty(input.in, "NAME", "x"), -1) << "after the header was read";
}

} // namespace
