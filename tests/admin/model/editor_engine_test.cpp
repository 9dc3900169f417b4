// Byte-exact tests of the configuration text-editing engine: one edit per
// case on a small fixture text, with the text it must leave.
#include <gtest/gtest.h>

#include "admin/model/config_editor.h"
#include "common/settings_catalogue.h"
#include "tests/support/admin_command_text.h"

namespace veltrane::admin {
namespace {

// Runs configuration texts held in strings through three steps, PrepareConfigText(),
// ParseConfigCommand() and EditConfigText(), and compares the whole result with the text wanted.
// Most cases are rows of kCases, which a parameterized test takes one at a time through Edit().
// The tests after the table cover what a resulting text alone cannot show: how a command splits
// into fields, whether commands built from the settings catalogue survive being written out and
// read back, and how the editor reports a missing entry or an unknown method. The cases share no
// state, so each can run alone and in any order.
struct EditCase {
    // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
    // digits and underscores; gtest stops the program on a name that breaks this.
    const char* name;
    // A std::string and not a char pointer, because a text may hold a NUL byte: SetKeepsANulByte
    // uses the s suffix to keep its full length, where a pointer would end the text right after
    // "b=".
    std::string input;
    // Six fields parted by commas: verb, value type or method, key, file, section and a rest that
    // may hold commas of its own. For SET the rest is an older name of the key. LogMethod is
    // removed when LogWriteMode is written, while ClientTimeOut stays, though both commands have
    // the same form, so the command itself does not tell the two apart. For MOD the rest is the
    // entry, a bar and its new content. For MOVE it is the entry and the one to stand below: "a,c"
    // turns a, b, c into b, c, a, and "c," puts c at the head.
    const char* command;
    // Used by the SET rows alone; the other verbs carry their data in the command and pass an
    // empty text here. For an OPT type it is an index into the labels, counted from 0: with
    // OPT|No|Yes, "1" writes Yes, and "5", beyond the end, writes the last label, again Yes.
    const char* value;
    // The complete text, so the place of a new line and the blank lines around it count too. SET
    // puts k=5 under x=1 and above the blank line that parts [A] from [B], not directly before
    // [B]. Where a command changes nothing, this is the input again.
    std::string expected;
};

// Line ends are normalized on the way: "[A]\nx=1\ny=2" with x set to 7 returns
// "[A]\r\nx=7\r\ny=2\r\n", with a final line end the input did not have. Expected texts therefore
// use CR LF throughout, even where the input does not.
std::string Edit(const std::string& input, const char* command, const char* value) {
    std::string text = PrepareConfigText(input);
    auto parsed = test::ParseConfigCommand(command);
    // EXPECT and not ASSERT, since gtest's ASSERT macros need a function that returns void. The if
    // below then keeps an empty optional from being dereferenced.
    EXPECT_TRUE(parsed) << command;
    if (parsed) {
        // True means that the method is known, not that the text changed: a deletion that finds
        // nothing to remove passes here as well.
        EXPECT_TRUE(EditConfigText(text, *parsed, value)) << command;
    }
    return text;
}

using namespace std::string_literals;

// Numbers in a command count the comma-parted fields of a line from 1, the entry's name being
// field 1. In ModifySettingsBlock "a|2-8|..." replaces the seven fields from Enabled to v and
// leaves att and sec; a line of only two fields is left whole. A field may hold a list parted by
// bars, and removing an item takes one bar with it: from field 9, a|b|c, removing b leaves a|c and
// removing a leaves b|c. Items match whole, so ab does not touch abc, just as entry alias1 does
// not match alias10.
const EditCase kCases[] = {
    {"SetReplacesAndRemovesOnlyTheOldKeyLine", "[Logging]\r\nLogWriteMode=0\r\nLogMethod=1\r\n",
     "SET,INT,LogWriteMode,config\\Veltrane.dat,[Logging],LogMethod", "1",
     "[Logging]\r\nLogWriteMode=1\r\n"},
    // ClientTimeOut stands for five time-outs: it stays for the other four,
    // and the key's line goes below it, where it wins.
    {"SetKeepsASharedOlderNameAndWritesBelowIt",
     "[TimeOuts]\r\nSMTPClientTimeout=60\r\nClientTimeOut=30\r\n",
     "SET,INT,SMTPClientTimeout,config\\Veltrane.dat,[TimeOuts],ClientTimeOut", "90",
     "[TimeOuts]\r\nClientTimeOut=30\r\nSMTPClientTimeout=90\r\n"},
    {"SetReplacesTheKeyBelowASharedOlderName",
     "[TimeOuts]\r\nClientTimeOut=30\r\nX=1\r\nSMTPClientTimeout=60\r\n",
     "SET,INT,SMTPClientTimeout,config\\Veltrane.dat,[TimeOuts],ClientTimeOut", "90",
     "[TimeOuts]\r\nClientTimeOut=30\r\nX=1\r\nSMTPClientTimeout=90\r\n"},
    {"SetAddsTheKeyRightBelowASharedOlderName",
     "[TimeOuts]\r\nClientTimeOut=30\r\nX=1\r\n\r\n[DNS]\r\nClientTimeOut=20\r\n",
     "SET,INT,SMTPClientTimeout,config\\Veltrane.dat,[TimeOuts],ClientTimeOut", "90",
     "[TimeOuts]\r\nClientTimeOut=30\r\nX=1\r\n\r\n[DNS]\r\nClientTimeOut=20\r\n"
     "SMTPClientTimeout=90\r\n"},
    // A key written twice by hand: the readers take the last line, and so
    // the value goes there, also where the first line holds it already and
    // where the last is written in other letter case.
    {"SetWritesTheLastOfTwoLines",
     "[Advanced]\r\nMaxPOPPasswordAttempts=8\r\nX=1\r\nMaxPOPPasswordAttempts=5\r\n",
     "SET,INT,MaxPOPPasswordAttempts,config\\Veltrane.dat,[Advanced],", "3",
     "[Advanced]\r\nMaxPOPPasswordAttempts=8\r\nX=1\r\nMaxPOPPasswordAttempts=3\r\n"},
    {"SetWritesTheLastLineWhenTheFirstHoldsTheValue",
     "[Address Rejection]\r\nRCPTTOSecurityMode=Deny\r\nRCPTTOSecurityMode=Allow\r\n",
     "SET,OPT|Allow|Deny,RCPTTOSecurityMode,config\\Veltrane.dat,[Address Rejection],", "1",
     "[Address Rejection]\r\nRCPTTOSecurityMode=Deny\r\nRCPTTOSecurityMode=Deny\r\n"},
    {"SetWritesTheLastLineInOtherLetterCase",
     "[Timers]\r\nProcessLocal=60\r\nprocesslocal = 20\r\n[Schedule]\r\n",
     "SET,INT,ProcessLocal,config\\schedule.dat,[Timers],", "25",
     "[Timers]\r\nProcessLocal=60\r\nProcessLocal=25\r\n[Schedule]\r\n"},
    {"SetRemovesEveryLineOfAnOlderName",
     "[Options]\r\nRequeueInterval=20\r\nSMTPRequeueInterval=30\r\nRequeueInterval=10\r\n",
     "SET,INT,SMTPRequeueInterval,config\\connect.dat,[Options],RequeueInterval", "45",
     "[Options]\r\nSMTPRequeueInterval=45\r\n"},
    {"SetReplacesTheLastKeyLineBelowASharedOlderName",
     "[TimeOuts]\r\nClientTimeOut=30\r\nSMTPClientTimeout=60\r\nSMTPClientTimeout=70\r\n",
     "SET,INT,SMTPClientTimeout,config\\Veltrane.dat,[TimeOuts],ClientTimeOut", "90",
     "[TimeOuts]\r\nClientTimeOut=30\r\nSMTPClientTimeout=60\r\nSMTPClientTimeout=90\r\n"},
    {"SetLeavesCommentedAndLongerKeysAlone",
     ";SpoolRestartDelay=5\r\n[Advanced]\r\nXSpoolRestartDelay=1\r\nSpoolRestartDelay=10\r\n",
     "SET,INT,SpoolRestartDelay,config\\Veltrane.dat,[Advanced],", "20",
     ";SpoolRestartDelay=5\r\n[Advanced]\r\nXSpoolRestartDelay=1\r\nSpoolRestartDelay=20\r\n"},
    {"SetFindsAKeyWrittenInOtherLetterCaseWithBlanks", "[DNS]\r\nenablednscache = No\r\n",
     "SET,OPT|No|Yes,EnableDNSCache,config\\Veltrane.dat,[DNS],", "1",
     "[DNS]\r\nEnableDNSCache=Yes\r\n"},
    {"SetInsertsBeforeTheBlankLineOfTheNextSection", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n",
     "SET,INT,k,config\\a.dat,[A],", "5", "[A]\r\nx=1\r\nk=5\r\n\r\n[B]\r\ny=2\r\n"},
    {"SetReplacesTheKeyInAnotherSectionFirst", "[B]\r\nk=1\r\n[A]\r\nx=1\r\n",
     "SET,INT,k,config\\a.dat,[A],", "5", "[B]\r\nk=5\r\n[A]\r\nx=1\r\n"},
    {"SetAppendsToTheLastSectionWithoutBlankLine", "[A]\r\nx=1\r\n", "SET,STR,k,config\\a.dat,[A],",
     "a b", "[A]\r\nx=1\r\nk=a b\r\n"},
    {"SetAddsAMissingSection", "[A]\r\nx=1\r\n", "SET,INT,k,config\\a.dat,[Z],", "5",
     "[A]\r\nx=1\r\n\r\n\r\n[Z]\r\nk=5\r\n"},
    {"SetSectionHeaderInOtherLetterCase", "[advanced]\r\nx=1\r\n",
     "SET,INT,k,config\\a.dat,[Advanced],", "5", "[advanced]\r\nx=1\r\nk=5\r\n"},
    {"SetOptionBeyondTheLastLabelTakesTheLast", "[DNS]\r\n",
     "SET,OPT|No|Yes,EnableDNSCache,config\\a.dat,[DNS],", "5", "[DNS]\r\nEnableDNSCache=Yes\r\n"},
    {"SetOptionZero", "[DNS]\r\n",
     "SET,OPT|FixedWidth|CommaDelimited|Indexed,AuditStoreMode,c,[DNS],", "0",
     "[DNS]\r\nAuditStoreMode=FixedWidth\r\n"},
    {"SetOnLfOnlyFileWritesCrLf", "[A]\nx=1\ny=2", "SET,INT,x,config\\a.dat,[A],", "7",
     "[A]\r\nx=7\r\ny=2\r\n"},
    {"SetKeepsANulByte", "[A]\r\nb=\0z\r\nx=1\r\n"s, "SET,INT,x,config\\a.dat,[A],", "2",
     "[A]\r\nb=\0z\r\nx=2\r\n"s},
    {"AddSettingOnAMissingFile", "",
     "ADD,AddSetting,AliasAccount,config\\alias.dat,[Aliasing],bob,robert", "",
     "\r\n\r\n\r\n[Aliasing]\r\nAliasAccount=bob,robert\r\n"},
    {"AddSettingToAnEmptySectionBeforeTheNext", "[A]\r\n[B]\r\ny=2\r\n",
     "ADD,AddSetting,k,config\\a.dat,[A],v", "", "[A]\r\n\r\nk=v\r\n[B]\r\ny=2\r\n"},
    {"AddSettingToASectionFollowedDirectlyByTheNext", "[A]\r\nx=1\r\n[B]\r\n",
     "ADD,AddSetting,k,config\\a.dat,[A],v", "", "[A]\r\nx=1\r\nk=v\r\n\r\n[B]\r\n"},
    {"AddSettingIgnoresAHeaderInsideAComment",
     ";see [Aliasing]\r\n[Aliasing]\r\nAliasAccount=a,b\r\n",
     "ADD,AddSetting,AliasAccount,config\\alias.dat,[Aliasing],c,d", "",
     ";see [Aliasing]\r\n[Aliasing]\r\nAliasAccount=a,b\r\nAliasAccount=c,d\r\n"},
    {"ModifyReplacesOnlyTheLineThatStartsWithTheEntry",
     "[Aliasing]\r\n;AliasAccount=bob,x\r\nXAliasAccount=bob,x\r\nAliasAccount=bob,y\r\n",
     "MOD,ModifyOnFirstSetting,AliasAccount,config\\alias.dat,[Aliasing],bob|bob,z", "",
     "[Aliasing]\r\n;AliasAccount=bob,x\r\nXAliasAccount=bob,x\r\nAliasAccount=bob,z\r\n"},
    {"ModifyFindsAnEntryStoredInOtherLetterCase", "[Aliasing]\r\naliasaccount=Bob,y\r\n",
     "MOD,ModifyOnFirstSetting,AliasAccount,config\\alias.dat,[Aliasing],bob|bob,z", "",
     "[Aliasing]\r\nAliasAccount=bob,z\r\n"},
    {"ModifyAddsAMissingEntry", "[Aliasing]\r\nAliasAccount=a,b\r\n\r\n[X]\r\n",
     "MOD,ModifyOnFirstSetting,AliasAccount,config\\alias.dat,[Aliasing],bob|bob,z", "",
     "[Aliasing]\r\nAliasAccount=a,b\r\nAliasAccount=bob,z\r\n\r\n[X]\r\n"},
    {"ModifyVar2", "[CCList]\r\nAutoCC=a@x,1000000000000000,t@y\r\n",
     "MOD,ModifyVar2Setting,AutoCC,config\\AutoCC.dat,[CCList],a@x|0100000000000000", "",
     "[CCList]\r\nAutoCC=a@x,0100000000000000,t@y\r\n"},
    {"ModifySettingsBlock", "[R]\r\nAutoResponder=a,Enabled,Disabled,s,r,m,u,v,att,sec\r\n",
     "MOD,ModifySettingsBlock,AutoResponder,c,[R],a|2-8|Disabled,Enabled,S2,R2,M2,U2,V2", "",
     "[R]\r\nAutoResponder=a,Disabled,Enabled,S2,R2,M2,U2,V2,att,sec\r\n"},
    {"ModifySettingsBlockOnAShortLineChangesNothing", "[R]\r\nAutoResponder=a,Enabled\r\n",
     "MOD,ModifySettingsBlock,AutoResponder,c,[R],a|2-8|x,y", "",
     "[R]\r\nAutoResponder=a,Enabled\r\n"},
    {"AddValueToVar3OnAnEmptyField", "[CCList]\r\nAutoCC=a,1,\r\n",
     "ADD,AddValueToVar3,AutoCC,c,[CCList],a|t1", "", "[CCList]\r\nAutoCC=a,1,t1\r\n"},
    {"AddValueToVar3AppendsWithABar", "[CCList]\r\nAutoCC=a,1,t1\r\n",
     "ADD,AddValueToVar3,AutoCC,c,[CCList],a|t2", "", "[CCList]\r\nAutoCC=a,1,t1|t2\r\n"},
    {"AddValueToVarX", "[R]\r\nAutoResponder=a,E,E,s,r,m,u,v,f1,\r\n",
     "ADD,AddValueToVarX,AutoResponder,c,[R],a|10|x.com", "",
     "[R]\r\nAutoResponder=a,E,E,s,r,m,u,v,f1,x.com\r\n"},
    {"DeleteValueFromTheMiddle", "[R]\r\nK=a,2,3,4,5,6,7,8,a|b|c\r\n",
     "DEL,DeleteValueFromVarX,K,c,[R],a|9|b", "", "[R]\r\nK=a,2,3,4,5,6,7,8,a|c\r\n"},
    {"DeleteValueFromTheStart", "[R]\r\nK=a,2,3,4,5,6,7,8,a|b|c\r\n",
     "DEL,DeleteValueFromVarX,K,c,[R],a|9|a", "", "[R]\r\nK=a,2,3,4,5,6,7,8,b|c\r\n"},
    {"DeleteValueFromTheEnd", "[R]\r\nK=a,2,3,4,5,6,7,8,a|b|c\r\n",
     "DEL,DeleteValueFromVarX,K,c,[R],a|9|c", "", "[R]\r\nK=a,2,3,4,5,6,7,8,a|b\r\n"},
    {"DeleteValueThatIsPartOfALongerItem", "[R]\r\nK=a,2,3,4,5,6,7,8,abc|x\r\n",
     "DEL,DeleteValueFromVarX,K,c,[R],a|9|ab", "", "[R]\r\nK=a,2,3,4,5,6,7,8,abc|x\r\n"},
    {"DeleteValueFromTheTenthField", "[R]\r\nK=a,2,3,4,5,6,7,8,9,s1|s2\r\n",
     "DEL,DeleteValueFromVarX,K,c,[R],a|10|s2", "", "[R]\r\nK=a,2,3,4,5,6,7,8,9,s1\r\n"},
    {"DeleteValueFromVar3LastItem", "[CCList]\r\nAutoCC=a,1,t1\r\n",
     "DEL,DeleteValueFromVar3,AutoCC,c,[CCList],a|t1", "", "[CCList]\r\nAutoCC=a,1,\r\n"},
    {"DeleteOnFirstSettingMatchesTheWholeFirstField",
     "[Aliasing]\r\nAliasAccount=alias10,x\r\nAliasAccount=alias1,y\r\n",
     "DEL,DeleteOnFirstSetting,AliasAccount,c,[Aliasing],alias1", "",
     "[Aliasing]\r\nAliasAccount=alias10,x\r\n"},
    {"DeleteOnFirstSettingLeavesAComment", "#AliasAccount=bob,x\r\nAliasAccount=bob,y\r\nZ=1\r\n",
     "DEL,DeleteOnFirstSetting,AliasAccount,c,[Aliasing],bob", "",
     "#AliasAccount=bob,x\r\nZ=1\r\n"},
    {"DeleteNamesTheWholeLineOfAnAddressList",
     "[F]\r\nK=10.0.0.0,255.0.0.0\r\nK=10.0.0.0,255.255.0.0\r\nK=10.0.0.1,\r\n",
     "DEL,DeleteOnFirstSetting,K,c,[F],10.0.0.0,255.255.0.0", "",
     "[F]\r\nK=10.0.0.0,255.0.0.0\r\nK=10.0.0.1,\r\n"},
    {"ModifyNamesTheWholeLineOfAnAddressList",
     "[F]\r\nK=10.0.0.0,255.0.0.0\r\nK=10.0.0.0,255.255.0.0\r\n",
     "MOD,ModifyOnFirstSetting,K,c,[F],10.0.0.0,255.255.0.0|10.0.0.0,255.255.255.0", "",
     "[F]\r\nK=10.0.0.0,255.0.0.0\r\nK=10.0.0.0,255.255.255.0\r\n"},
    {"DeleteOnAllFirstSettings",
     "[Rules]\r\nRavelinTypeSetInfo=r1,a,E\r\nRavelinRule=r1,R,d\r\nRavelinTypeSetInfo=r1,b,"
     "E\r\nRavelinTypeSetInfo=r10,c,E\r\n",
     "DEL,DeleteOnAllFirstSettings,RavelinTypeSetInfo,c,[Rules],r1", "",
     "[Rules]\r\nRavelinRule=r1,R,d\r\nRavelinTypeSetInfo=r10,c,E\r\n"},
    {"DeleteOnFirstTwoSettings", "[POPHosts]\r\nPOPCollector=h,u1,E\r\nPOPCollector=h,u2,E\r\n",
     "DEL,DeleteOnFirstTwoSettings,POPCollector,c,[POPHosts],h,u2", "",
     "[POPHosts]\r\nPOPCollector=h,u1,E\r\n"},
    {"DeleteOnExactSettingLeavesNeighbours",
     "[Schedule]\r\n;ProcessAt=Mo 08:00\r\nProcessAt=Mo 08:00x\r\nProcessAt=Mo 08:00\r\n",
     "DEL,DeleteOnExactSetting,ProcessAt,c,[Schedule],Mo 08:00", "",
     "[Schedule]\r\n;ProcessAt=Mo 08:00\r\nProcessAt=Mo 08:00x\r\n"},
    {"DeleteOnExactSettingOfAHandEditedLine",
     "[Schedule]\r\nProcessAt = Mo 08:00 \r\nprocessat=Tu 09:00\r\n",
     "DEL,DeleteOnExactSetting,ProcessAt,c,[Schedule],Mo 08:00", "",
     "[Schedule]\r\nprocessat=Tu 09:00\r\n"},
    {"DeleteAnyIniLine", "[A]\r\nOld1=1\r\nXOld2=2\r\nOld2=2\r\nKeep=3\r\n",
     "DEL,DeleteAnyINILine,x,c,[A],Old1|Old2", "", "[A]\r\nXOld2=2\r\nKeep=3\r\n"},
    {"MoveToTheHeadOfTheSection",
     "[Replace]\r\nReplaceRule=a,1\r\nReplaceRule=b,2\r\nReplaceRule=c,3\r\n",
     "MOVE,MoveOnFirstSetting,ReplaceRule,c,[Replace],c,", "",
     "[Replace]\r\nReplaceRule=c,3\r\nReplaceRule=a,1\r\nReplaceRule=b,2\r\n"},
    {"MoveAfterAnotherEntry",
     "[Replace]\r\nReplaceRule=a,1\r\nReplaceRule=b,2\r\nReplaceRule=c,3\r\n",
     "MOVE,MoveOnFirstSetting,ReplaceRule,c,[Replace],a,c", "",
     "[Replace]\r\nReplaceRule=b,2\r\nReplaceRule=c,3\r\nReplaceRule=a,1\r\n"},
    {"MoveFindsAnOlderRuleStoredWithItsPatternAsKey",
     "[Replace]\r\nReplaceRule=a,1\r\n*@old.com=*@new.com\r\n",
     "MOVE,MoveOnFirstSetting,ReplaceRule,c,[Replace],*@old.com,", "",
     "[Replace]\r\n*@old.com=*@new.com\r\nReplaceRule=a,1\r\n"},
    {"ModifyRewritesAnOlderRuleInTheCurrentForm", "[Replace]\r\n*@old.com=*@new.com\r\n",
     "MOD,ModifyOnFirstSetting,ReplaceRule,c,[Replace],*@old.com|*@old.com,*@other.com", "",
     "[Replace]\r\nReplaceRule=*@old.com,*@other.com\r\n"},
    {"AFileWithoutFinalLineEndGetsOne", "[A]\r\nx=1", "DEL,DeleteOnFirstSetting,Q,c,[A],nothing",
     "", "[A]\r\nx=1\r\n"},
    // Lines are found as the server reads them: the value trimmed of
    // blanks, and the entry's name with them, so a line the grid shows
    // under a name with blanks (typed so, or written so by hand) is found.
    {"DeleteFindsTheLineOfANameOfBlanks",
     "[UserNames]\r\nUserAccount= ,Gina L1,gina\r\nUserAccount=bob,B\r\n",
     "DEL,DeleteOnFirstSetting,UserAccount,config\\users.dat,[UserNames], ", "",
     "[UserNames]\r\nUserAccount=bob,B\r\n"},
    {"DeleteFindsANameWrittenWithALeadingBlank",
     "[Aliasing]\r\nAliasAccount= gina,alice\r\nAliasAccount=gina2,bob\r\n",
     "DEL,DeleteOnFirstSetting,AliasAccount,config\\alias.dat,[Aliasing], gina", "",
     "[Aliasing]\r\nAliasAccount=gina2,bob\r\n"},
    {"ModifyFindsANameWithBlanksBeforeItInsteadOfAddingASecondLine",
     "[Aliasing]\r\nAliasAccount =  gina,alice\r\n",
     "MOD,ModifyOnFirstSetting,AliasAccount,config\\alias.dat,[Aliasing], gina|gina,carol", "",
     "[Aliasing]\r\nAliasAccount=gina,carol\r\n"},
    // A line the server does not read is no entry: a key after a blank, a
    // value of blanks.
    {"DeletePassesOverLinesTheServerDoesNotRead",
     "[UserNames]\r\n UserAccount=,x\r\nUserAccount=  \r\nUserAccount=,y\r\n",
     "DEL,DeleteOnFirstSetting,UserAccount,config\\users.dat,[UserNames],", "",
     "[UserNames]\r\n UserAccount=,x\r\nUserAccount=  \r\n"},
};

// Adds nothing to the gtest base; it exists to give the tests their parameter type and the name
// used in the instantiation below.
class EditCaseTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditCaseTest, LeavesTheExpectedBytes) {
    const EditCase& c = GetParam();
    // Comparing two std::string objects covers length and every byte, so a lost NUL, a bare line
    // feed or an extra blank line fails the case.
    EXPECT_EQ(Edit(c.input, c.command, c.value), c.expected);
}

// The last argument names each case after its row, as in
// Editor/EditCaseTest.LeavesTheExpectedBytes/SetOptionZero. Without it gtest would number the
// cases, and a row put in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(Editor, EditCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the first five commas part fields. The sixth field may be empty, as in the many SET
// commands of the table that end in a comma, but that last comma has to be there.
TEST(EditorCommand, SplitsSixFieldsAndRefusesAnEmptyOne) {
    auto c = test::ParseConfigCommand(
        "MOD,ModifyOnFirstSetting,UserAccount,config\\users.dat,[UserNames],a|a,b,c");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->section, "[UserNames]");
    // Two commas are left in the rest; splitting at each comma would cut the new content down to
    // a|a.
    EXPECT_EQ(c->rest, "a|a,b,c");
    // The key between the two commas is missing, so there is no line to look for.
    EXPECT_FALSE(test::ParseConfigCommand("SET,INT,,config\\a.dat,[A],"));
    // Four fields only: section and rest are absent.
    EXPECT_FALSE(test::ParseConfigCommand("SET,INT,k,config\\a.dat"));
}

// A setting's command is made from its catalogue row as fields; shown as a
// text it must read back as the same fields, or a key, file or section
// holding a comma would send the edit to another line than the one meant.
TEST(EditorCommand, EverySettingsCommandIsCompleteAndReadsBackAsItsFields) {
    // Walks the whole catalogue, so a setting added there is checked without a new line here.
    for (const common::Setting* s : common::AllSettings()) {
        // A few lists live outside any section; no SET names them.
        if (s->section.empty()) continue;
        const ConfigCommand command = SetCommand(*s);
        EXPECT_TRUE(command.Complete()) << s->key;
        // The parser returns an optional, and an empty one never equals a command, so a text that
        // does not parse fails here too, with no check of its own.
        EXPECT_EQ(test::ParseConfigCommand(command.Text()), command) << command.Text();
    }
    // One command spelled out in full, since the loop above would also pass if writing and parsing
    // shared the same mistake. It fixes the order of the fields and of the labels: Scheduled is 0
    // and Polled is 1. The older name comes last.
    EXPECT_EQ(SetCommand(common::settings::InboundMailScheduleType).Text(),
              "SET,OPT|Scheduled|Polled,InboundMailScheduleType,config\\schedule.dat,[Timers],"
              "InboundPOPProcessing");
    // The + operator appends to the rest of the command, so entry, bar and new content are added
    // piece by piece: "a", "|" and "a,b" give a|a,b, which replaces entry a by the line a,b.
    EXPECT_EQ((ListCommand("MOD", "ModifyOnFirstSetting", common::settings::AliasAccount) + "a" +
               "|" + "a,b")
                  .Text(),
              "MOD,ModifyOnFirstSetting,AliasAccount,config\\alias.dat,[Aliasing],a|a,b");
}

// A command whose entry the file does not hold changes nothing and says so,
// so that Save && Apply never reports it as saved; one that found its entry
// does not, also where the item it removes is gone already.
TEST(EditorCommand, ACommandThatFindsNoLineSaysSo) {
    // One entry in each list, a@x and bob, so that commands naming b@x or ann have nothing to
    // find.
    const std::string file =
        "[CCList]\r\nAutoCC=a@x,1000000000000000,t@y\r\n[Aliasing]\r\nAliasAccount=bob,y\r\n";
    const struct {
        const char* command;
        // Whether the editor must report that the entry was not found. What counts as found
        // depends on the method: DeleteOnFirstSetting finds bob by the first field, while
        // DeleteOnExactSetting compares the whole value, so it misses with bob and finds with
        // bob,y. For the methods that work on one field, the entry's line is enough: removing u@v
        // from a@x counts as found although field 3 holds only t@y.
        bool noLine;
    } cases[] = {
        {"DEL,DeleteOnFirstSetting,AliasAccount,c,[Aliasing],ann", true},
        {"DEL,DeleteOnFirstSetting,AliasAccount,c,[Aliasing],bob", false},
        // Every line of an entry that may have none.
        {"DEL,DeleteOnAllFirstSettings,AliasAccount,c,[Aliasing],ann", false},
        {"DEL,DeleteOnExactSetting,AliasAccount,c,[Aliasing],bob", true},
        {"DEL,DeleteOnExactSetting,AliasAccount,c,[Aliasing],bob,y", false},
        {"MOD,ModifyVar2Setting,AutoCC,c,[CCList],b@x|0100000000000000", true},
        {"MOD,ModifySettingsBlock,AutoCC,c,[CCList],b@x|2-3|0,u", true},
        {"ADD,AddValueToVar3,AutoCC,c,[CCList],b@x|u@v", true},
        {"ADD,AddValueToVar3,AutoCC,c,[CCList],a@x|u@v", false},
        {"DEL,DeleteValueFromVar3,AutoCC,c,[CCList],b@x|t@y", true},
        {"DEL,DeleteValueFromVar3,AutoCC,c,[CCList],a@x|u@v", false},
        {"MOVE,MoveOnFirstSetting,AliasAccount,c,[Aliasing],ann,", true},
        // A modification whose entry is missing adds it.
        {"MOD,ModifyOnFirstSetting,AliasAccount,c,[Aliasing],ann|ann,z", false},
    };
    for (const auto& c : cases) {
        // Prepared anew for each command, as some of them succeed and change the text: once bob is
        // deleted, the later row for bob,y would find no line.
        std::string text = PrepareConfigText(file);
        auto parsed = test::ParseConfigCommand(c.command);
        ASSERT_TRUE(parsed) << c.command;
        // Starts as the opposite of the expected answer, so the check passes only if
        // EditConfigText() writes the flag, both when it is true and when it is false.
        bool noLine = !c.noLine;
        // The return value stays true even when no line is found; a missing entry is told through
        // the flag alone, so a caller that wants to know must pass it.
        EXPECT_TRUE(EditConfigText(text, *parsed, "", &noLine)) << c.command;
        EXPECT_EQ(noLine, c.noLine) << c.command;
        if (c.noLine) {
            // Compared with the prepared text and not with file itself, so that only a change made
            // by the edit can fail here, not one made by the preparation.
            EXPECT_EQ(text, PrepareConfigText(file)) << c.command;
        }
    }
}

// The parser splits fields without looking at the method's name, so DeleteEverything gets through
// it and is refused only by EditConfigText(), which returns false.
TEST(EditorCommand, AnUnknownMethodEditsNothing) {
    std::string text = PrepareConfigText("[A]\r\nx=1\r\n");
    auto c = test::ParseConfigCommand("DEL,DeleteEverything,x,c,[A],1");
    ASSERT_TRUE(c);
    EXPECT_FALSE(EditConfigText(text, *c, ""));
    // The refusal must come before any change, as the caller's string is edited in place and no
    // copy is kept to go back to.
    EXPECT_EQ(text, "[A]\r\nx=1\r\n");
}

}  // namespace
}  // namespace veltrane::admin
