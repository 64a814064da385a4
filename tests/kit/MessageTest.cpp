/*
 * Checks how a BMessage stores, finds, replaces, removes, copies and moves named, typed fields.
 * Each test builds its own messages on the stack and inspects them directly, with no looper or
 * thread involved, so the tests share no state and can run in any order. Failures are checked
 * through the returned status codes and through output variables that must stay as they were.
 */
#include <gtest/gtest.h>

#include <string>

#include <app/Message.h>

TEST(Message, CodesArePackedBigEndian) {
    // The first character lands in the highest byte: 'c' is 0x63, 'o' 0x6F and 'n' 0x6E, which
    // gives 0x636F6E6E.
    EXPECT_EQ(FourCC("conn"), 0x636F6E6Eu);
    EXPECT_EQ(FourCC("clr_"), 0x636C725Fu);
    EXPECT_EQ(uint32(B_QUIT_REQUESTED), 0x5F515251u);
}

TEST(Message, FieldsOfEveryTypeRoundTrip) {
    BMessage m(FourCC("test"));
    int marker = 0;
    ASSERT_EQ(m.AddString("s", "hello"), B_OK);
    ASSERT_EQ(m.AddInt8("b", -3), B_OK);
    ASSERT_EQ(m.AddInt32("i", 123456), B_OK);
    ASSERT_EQ(m.AddBool("f", true), B_OK);
    ASSERT_EQ(m.AddFloat("x", 1.5f), B_OK);
    ASSERT_EQ(m.AddPointer("p", &marker), B_OK);
    ASSERT_EQ(m.AddPoint("pt", BPoint(3, 4)), B_OK);
    ASSERT_EQ(m.AddRect("r", BRect(1, 2, 3, 4)), B_OK);

    // All reads below go through the copy, so a value has to survive both being added and being
    // copied.
    BMessage copy(m);
    const char* s = nullptr;
    int8 b = 0;
    int32 i = 0;
    bool f = false;
    float x = 0;
    void* p = nullptr;
    BPoint pt;
    BRect r;
    EXPECT_EQ(copy.FindString("s", &s), B_OK);
    EXPECT_STREQ(s, "hello");
    EXPECT_EQ(copy.FindInt8("b", &b), B_OK);
    EXPECT_EQ(b, -3);
    EXPECT_EQ(copy.FindInt32("i", &i), B_OK);
    EXPECT_EQ(i, 123456);
    EXPECT_EQ(copy.FindBool("f", &f), B_OK);
    EXPECT_TRUE(f);
    EXPECT_EQ(copy.FindFloat("x", &x), B_OK);
    // 1.5 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(copy.FindPointer("p", &p), B_OK);
    EXPECT_EQ(p, &marker);
    EXPECT_EQ(copy.FindPoint("pt", &pt), B_OK);
    EXPECT_EQ(pt, BPoint(3, 4));
    EXPECT_EQ(copy.FindRect("r", &r), B_OK);
    EXPECT_EQ(r, BRect(1, 2, 3, 4));
}

TEST(Message, MissingOrMistypedFieldsReportAndLeaveTheResult) {
    BMessage m('a');
    m.AddInt32("n", 7);
    int32 value = 42;
    const char* text = "untouched";
    EXPECT_EQ(m.FindInt32("absent", &value), B_NAME_NOT_FOUND);
    EXPECT_EQ(m.FindString("n", &text), B_BAD_TYPE);
    // "n" holds one value, at index 0, so index 1 is just past the end.
    EXPECT_EQ(m.FindInt32("n", 1, &value), B_BAD_INDEX);
    // Covers both failed FindInt32 calls above, since they were given the same variable.
    EXPECT_EQ(value, 42);
    EXPECT_STREQ(text, "untouched");
    // A name keeps the type of its first value; "n" already holds an int32.
    EXPECT_EQ(m.AddString("n", "x"), B_BAD_TYPE);
}

TEST(Message, StringsEndAtTheirFirstZeroByte) {
    BMessage m('a');
    // The explicit length of 9 (4 + 1 + 4) carries the zero byte and "rest" into the call; a view
    // made from the bare literal would already end at "PING".
    m.AddString("text", std::string_view("PING\0rest", 9));
    EXPECT_STREQ(m.GetString("text"), "PING");
    m.ReplaceString("text", std::string_view("a\0b", 3));
    EXPECT_STREQ(m.GetString("text"), "a");
    // A string handed over is cut the same way.
    m.AddString("taken", std::string("NOTICE\0rest", 11));
    EXPECT_STREQ(m.GetString("taken"), "NOTICE");
}

TEST(Message, ReplaceChangesTheFirstValueOrAdds) {
    BMessage m('a');
    // No "text" exists yet, so this call adds it; the next one overwrites it, which is why the
    // count stays 1.
    m.ReplaceString("text", "one");
    m.ReplaceString("text", "two");
    int32 count = 0;
    type_code type = 0;
    ASSERT_EQ(m.GetInfo("text", &type, &count), B_OK);
    EXPECT_EQ(type, B_STRING_TYPE);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(m.GetString("text"), "two");
}

TEST(Message, ManyFieldsKeepTheirOrderThroughRemovalAndCopies) {
    BMessage m('a');
    for (int32 i = 0; i < 6; i++)
        m.AddInt32(std::to_string(i).c_str(), i);
    ASSERT_EQ(m.RemoveName("1"), B_OK);
    ASSERT_EQ(m.RemoveName("4"), B_OK);
    BMessage copy(m);
    EXPECT_EQ(copy.CountNames(), 4);
    for (int32 i : {0, 2, 3, 5})
        EXPECT_EQ(copy.GetInt32(std::to_string(i).c_str(), -1), i);
    EXPECT_FALSE(copy.HasField("1"));
    EXPECT_FALSE(copy.HasField("4"));
    copy.MakeEmpty();
    EXPECT_TRUE(copy.IsEmpty());
    copy.AddString("text", "again");
    EXPECT_STREQ(copy.GetString("text"), "again");
}

TEST(Message, MovingTakesEveryFieldAlongAndLeavesAnEmptyMessage) {
    BMessage m('a');
    for (int32 i = 0; i < 5; i++) // in place and beyond
        m.AddString(std::to_string(i).c_str(), std::string(40, char('a' + i)));
    // A second value under an existing name: CountNames stays at 5 because it counts names, not
    // values.
    m.AddString("0", "second value");
    BMessage moved(std::move(m));
    EXPECT_EQ(moved.what, uint32('a'));
    EXPECT_EQ(moved.CountNames(), 5);
    for (int32 i = 0; i < 5; i++)
        EXPECT_EQ(std::string(moved.GetString(std::to_string(i).c_str())),
                  std::string(40, char('a' + i)));
    const char* second = nullptr;
    EXPECT_EQ(moved.FindString("0", 1, &second), B_OK);
    EXPECT_STREQ(second, "second value");
    EXPECT_TRUE(m.IsEmpty()); // what a move leaves behind is empty

    BMessage assigned('b');
    // Gives the target a field of its own, to show that move assignment replaces the contents and
    // does not merge them.
    assigned.AddInt32("old", 1);
    assigned = std::move(moved);
    EXPECT_FALSE(assigned.HasField("old"));
    EXPECT_EQ(assigned.CountNames(), 5);
    EXPECT_TRUE(moved.IsEmpty());
}
