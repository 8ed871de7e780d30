#include "host/registry/HiveJournal.h"
#include "host/registry/RegFileParser.h"
#include "host/registry/RegFileWriter.h"

#include <gtest/gtest.h>

using namespace winhost::host::reg;

namespace {

const std::string kHead = "Windows Registry Editor Version 5.00\n\n";

std::vector<BYTE> Bytes(std::initializer_list<int> b) {
    std::vector<BYTE> v;
    for (int x : b)
        v.push_back(static_cast<BYTE>(x));
    return v;
}

// Parses a text into a tree of HKEY_LOCAL_MACHINE, or fails with the parser's error.
bool Load(const std::string& text, RegNode& tree, RegParseError* error,
          RegFileParser::Options options = {}) {
    RegFileParser parser(text, options, [&](const RegOp& op) {
        if (op.root != RegRoot::LocalMachine)
            return std::string("other root");
        ApplyOp(tree, op);
        return std::string();
    });
    return parser.Parse(error);
}

std::shared_ptr<RegNode> Key(RegNode& tree, std::u16string path) {
    auto root = std::shared_ptr<RegNode>(&tree, [](RegNode*) {});
    return FindKey(root, SplitKeyPath(path));
}

// Two trees are equal in names, order, values and data.
void ExpectSameTree(const RegNode& a, const RegNode& b) {
    ASSERT_EQ(a.Name(), b.Name());
    ASSERT_EQ(a.Values().size(), b.Values().size())
        << std::string(a.Name().begin(), a.Name().end());
    for (size_t i = 0; i < a.Values().size(); ++i) {
        EXPECT_EQ(a.Values()[i].name, b.Values()[i].name);
        EXPECT_EQ(a.Values()[i].type, b.Values()[i].type);
        EXPECT_EQ(a.Values()[i].data, b.Values()[i].data);
    }
    ASSERT_EQ(a.SubKeys().size(), b.SubKeys().size());
    auto ia = a.SubKeys().begin();
    auto ib = b.SubKeys().begin();
    for (; ia != a.SubKeys().end(); ++ia, ++ib)
        ExpectSameTree(*ia->second, *ib->second);
}

} // namespace

TEST(RegFile, ReadsEveryValueFormOfTheRegistryEditor) {
    std::string text = "\xEF\xBB\xBF" + kHead +
                       "[HKEY_LOCAL_MACHINE\\Software\\Velk]\r\n"
                       "@=\"default\"\r\n"
                       "\"Path\"=\"C:\\\\Windows\\\\ \\\"quoted\\\"\"\r\n"
                       "\"Port\"=dword:0000280a\r\n"
                       "\"Blob\"=hex:01,02,ff,\\\r\n"
                       "  0a\r\n"
                       "\"Expand\"=hex(2):25,00,54,00,00,00\r\n"
                       "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                       "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\r\n"
                       "\"Empty\"=hex:\r\n"
                       "\"Caf\xC3\xA9\"=\"\xE2\x82\xAC\"\r\n"
                       "; a comment\r\n"
                       "\r\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Velk\\\\Settings]\r\n"
                       "\"Level\"  =  dword:1\r\n";
    std::string utf8;
    bool utf16 = true;
    ASSERT_TRUE(DecodeRegText(text, &utf8, &utf16));
    EXPECT_FALSE(utf16);
    RegNode tree(u"");
    RegParseError error;
    ASSERT_TRUE(Load(utf8, tree, &error)) << error.Text();
    auto velk = Key(tree, u"SOFTWARE\\velk");
    ASSERT_TRUE(velk);
    ASSERT_EQ(velk->Values().size(), 9u);
    EXPECT_EQ(velk->Values()[0].name, u"");
    EXPECT_EQ(velk->FindValue(u"path")->data, StringData(u"C:\\Windows\\ \"quoted\""));
    EXPECT_EQ(velk->FindValue(u"Port")->data, Bytes({0x0a, 0x28, 0, 0}));
    EXPECT_EQ(velk->FindValue(u"Blob")->data, Bytes({1, 2, 0xff, 0x0a}));
    EXPECT_EQ(velk->FindValue(u"Expand")->type, 2u);
    EXPECT_EQ(velk->FindValue(u"Multi")->type, 7u);
    EXPECT_EQ(velk->FindValue(u"Qword")->type, 11u); // a type met in imports, kept raw
    EXPECT_TRUE(velk->FindValue(u"Empty")->data.empty());
    EXPECT_EQ(velk->FindValue(u"CAF\u00C9")->data, StringData(u"\u20AC"));
    // Empty path components collapse.
    auto settings = Key(tree, u"Software\\Velk\\Settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->FindValue(u"Level")->data, Bytes({1, 0, 0, 0}));
}

// The older editor's files: "REGEDIT4", 8-bit text of the machine's code page (1252
// here), and string data written as hex is 8-bit too. They read as the same values as
// their newer, UTF-16 form.
TEST(RegFile, ReadsTheOlderFilesInTheMachinesCodePage) {
    std::string older = "REGEDIT4\r\n\r\n"
                        "[HKEY_LOCAL_MACHINE\\Software\\Caf\xE9]\r\n"
                        "\"Name\"=\"\x80 \xE9t\xE9\"\r\n"
                        "\"Port\"=dword:0000280a\r\n"
                        "\"Expand\"=hex(2):25,53,79,73,\\\r\n"
                        "  25,00\r\n"
                        "\"Multi\"=hex(7):61,00,e9,00,00\r\n"
                        "\"Plain\"=hex(1):e9,00\r\n"
                        "\"Blob\"=hex:e9,00\r\n";
    std::string newer = kHead + "[HKEY_LOCAL_MACHINE\\Software\\Caf\xC3\xA9]\n"
                                "\"Name\"=\"\xE2\x82\xAC \xC3\xA9t\xC3\xA9\"\n"
                                "\"Port\"=dword:0000280a\n"
                                "\"Expand\"=hex(2):25,00,53,00,79,00,73,00,25,00,00,00\n"
                                "\"Multi\"=hex(7):61,00,00,00,e9,00,00,00,00,00\n"
                                "\"Plain\"=hex(1):e9,00,00,00\n"
                                "\"Blob\"=hex:e9,00\n";
    RegFileParser::Options options;
    options.allowRegedit4 = true;
    RegNode fromOlder(u""), fromNewer(u"");
    RegParseError error;
    ASSERT_TRUE(Load(older, fromOlder, &error, options)) << error.Text();
    ASSERT_TRUE(Load(newer, fromNewer, &error, options)) << error.Text();
    ExpectSameTree(fromOlder, fromNewer);
    EXPECT_TRUE(Key(fromOlder, u"Software\\Caf\u00E9"));

    // A fault in such a file is told with its line as in any other.
    EXPECT_FALSE(Load("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:xyz\n", fromOlder, &error,
                      options));
    EXPECT_EQ(error.line, 3u);
    // The hives of the machine are never of that kind.
    EXPECT_FALSE(Load("REGEDIT4\n", fromOlder, &error));
}

TEST(RegFile, LaterLinesApplyOverEarlierOnes) {
    std::string text = kHead + "[HKEY_LOCAL_MACHINE\\A\\B]\n\"x\"=dword:1\n\"y\"=\"1\"\n"
                               "[HKEY_LOCAL_MACHINE\\a]\n\"x\"=dword:2\n"
                               "[HKEY_LOCAL_MACHINE\\A\\b]\n\"x\"=\"again\"\n\"y\"=-\n"
                               "[-HKEY_LOCAL_MACHINE\\C]\n"
                               "[HKEY_LOCAL_MACHINE\\C\\D]\n"
                               "[-HKEY_LOCAL_MACHINE\\c]\n";
    RegNode tree(u"");
    RegParseError error;
    ASSERT_TRUE(Load(text, tree, &error)) << error.Text();
    auto b = Key(tree, u"A\\B");
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Values().size(), 1u);
    EXPECT_EQ(b->Values()[0].type, 1u); // rewritten in place, type changed
    EXPECT_EQ(Key(tree, u"A")->FindValue(u"x")->data, Bytes({2, 0, 0, 0}));
    EXPECT_FALSE(Key(tree, u"C"));
}

TEST(RegFile, BadTextIsAnErrorWithItsLine) {
    struct Case {
        std::string text;
        unsigned line;
        const char* message;
    } cases[] = {
        {"", 1, "not a registry file"},
        {"REGEDIT4\n", 1, "not a registry file"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:01,\\\n", 4, "ends inside a value"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"cut", 4, "closing quote"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A", 3, "closing ]"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=float:1.5\n", 4, "unknown value type 'float'"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"a\\nb\"\n", 4, "bad escape \\n"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:123456789\n", 4, "bad dword"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:xyz\n", 4, "bad dword"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:1g\n", 4, "bad hex data"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:01,,02\n", 4, "comma without a byte"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex(zz):01\n", 4, "bad value type"},
        {kHead + "[HKEY_NOWHERE\\A]\n", 3, "outside the registry roots"},
        {kHead + "[HKLM\\A]\n", 3, "outside the registry roots"},
        {kHead + "[-HKEY_LOCAL_MACHINE]\n", 3, "root key cannot be deleted"},
        {kHead + "\"x\"=dword:1\n", 3, "value outside a key"},
        {kHead + "[-HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:1\n", 4, "value in a deleted key"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"\n", 4, "without ="},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"a\" junk\n", 4, "text after a string"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\nrubbish\n", 4, "unexpected text"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"\xC3(\"=dword:1\n", 4, "not UTF-8"},
        {kHead + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n", 3, "key name longer"},
        {kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"" + std::string(kMaxLineLength, 'a') + "\"\n", 4,
         "line longer than"},
    };
    for (const Case& c : cases) {
        RegNode tree(u"");
        RegParseError error;
        EXPECT_FALSE(Load(c.text, tree, &error)) << c.message;
        EXPECT_EQ(error.line, c.line) << c.message << ": " << error.Text();
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.Text();
    }
}

TEST(RegFile, OversizedHexDataIsRefused) {
    std::string text = kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:00";
    for (size_t i = 0; i < kMaxValueData; ++i)
        text += ",\\\n  00";
    RegNode tree(u"");
    RegParseError error;
    EXPECT_FALSE(Load(text + "\n", tree, &error));
    EXPECT_NE(error.message.find("value data longer"), std::string::npos) << error.Text();
}

TEST(RegFile, WrittenTreeReadsBackTheSame) {
    RegNode tree(u"");
    auto a = tree.AddSubKey(u"Soft[ware]");
    a->SetValue(u"", 1, StringData(u"default \"q\" \\ back"));
    a->SetValue(u"Line\\Break", 1, StringData(u"one\r\ntwo")); // no quoted form: hex(1)
    a->SetValue(u"Unterminated", 1, Bytes({'a', 0}));
    a->SetValue(u"Dword", 4, Bytes({1, 2, 3, 4}));
    a->SetValue(u"Short dword", 4, Bytes({1, 2}));
    a->SetValue(u"Long", 3, std::vector<BYTE>(300, 0xAB));
    a->SetValue(u"Multi", 7, Bytes({'a', 0, 0, 0, 0, 0}));
    a->SetValue(u"Odd", 0x12345, Bytes({9}));
    a->AddSubKey(u"b")->AddSubKey(u"C c");
    a->AddSubKey(u"A");
    tree.SetValue(u"RootValue", 4, Bytes({0, 0, 0, 0}));

    std::string text = FormatCompact(RegRoot::LocalMachine, tree);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LT(end - start, 80u) << text.substr(start, end - start);
    RegNode back(u"");
    RegParseError error;
    ASSERT_TRUE(Load(text, back, &error)) << error.Text() << "\n" << text;
    ExpectSameTree(tree, back);
}

TEST(RegJournal, ATornChangeNeverCountsAndACommittedOneDoes) {
    RegOp op{.kind = RegOp::SetValue,
             .root = RegRoot::LocalMachine,
             .path = {u"A"},
             .valueName = u"x",
             .type = 4,
             .data = Bytes({7, 0, 0, 0})};
    std::string head = kHead + "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:1\n";
    std::string change = FormatChange(1, RegRoot::LocalMachine, {op});

    // Every cut of the change leaves the earlier value; only the whole change counts. A
    // cut before its opening line is whole is a comment, which changes nothing either.
    size_t opened = change.find('\n', 1);
    for (size_t cut = 0; cut <= change.size(); ++cut) {
        RegNode tree(u"");
        JournalScan scan;
        RegParseError error;
        std::string text = head + change.substr(0, cut);
        ASSERT_TRUE(ScanJournal(text, true, 1, RegRoot::LocalMachine, tree, &scan, &error))
            << cut << ": " << error.Text();
        bool whole = cut == change.size();
        EXPECT_EQ(tree.FindSubKey(u"A")->FindValue(u"x")->data[0], whole ? 7 : 1) << cut;
        EXPECT_EQ(scan.torn, !whole && cut >= opened) << cut;
        EXPECT_EQ(scan.consumed, scan.torn ? head.size() + 1 : text.size()) << cut;
        EXPECT_EQ(scan.compactEnd, cut >= opened ? head.size() + 1 : text.size()) << cut;
    }
}

TEST(RegJournal, ACommittedChangeOfAnotherRootIsAnError) {
    RegOp op;
    op.kind = RegOp::CreateKey;
    op.root = RegRoot::CurrentUser;
    op.path = {u"A"};
    std::string text = kHead + FormatChange(1, RegRoot::CurrentUser, {op});
    RegNode tree(u"");
    JournalScan scan;
    RegParseError error;
    EXPECT_FALSE(ScanJournal(text, true, 1, RegRoot::LocalMachine, tree, &scan, &error));
    EXPECT_EQ(error.line, 5u);
    EXPECT_NE(error.message.find("HKEY_CURRENT_USER in the hive of HKEY_LOCAL_MACHINE"),
              std::string::npos);
}
