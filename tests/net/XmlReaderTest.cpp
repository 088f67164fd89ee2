/*
 * Pins how the pull reader splits a document into nodes and where it stops, first against
 * written-out node lists and then against libxml2 on sample service replies. Nodes() flattens a
 * whole document into strings, so one comparison covers order, types, values and attributes. The
 * sample replies serve both the libxml2 comparison and the test that cuts them at every length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/XmlReader.h"
#include "tests/net/XmlReference.h"

namespace TovanNet::String {
namespace {

// One node as "type name|value|empty|attr=value,...", for whole-sequence comparisons.
std::vector<std::string> Nodes(const std::string& doc, bool* endedCleanly = nullptr) {
  XmlReader reader(doc.data(), doc.size());
  std::vector<std::string> out;
  while (reader.Read()) {
    std::string node = std::to_string(reader.NodeType()) + " " + reader.Name().getstring() + "|" +
                       reader.Value().getstring();
    if (reader.NodeType() == XmlReader::kElement) {
      node += reader.IsEmptyElement() ? "|empty" : "|open";
      // The list runs from the attribute written last to the one written first, so the expected
      // strings below show attributes in reverse document order.
      for (const Attribute* a = reader.Attributes(); a != nullptr; a = a->next)
        node += std::string("|") + a->name.getstring() + "=" + a->value.getstring();
    }
    out.push_back(node);
  }
  EXPECT_EQ(reader.NodeType(), 0);  // a false Read leaves node type 0
  if (endedCleanly) *endedCleanly = true;
  return out;
}

TEST(XmlReaderTest, ReadsTheDocumentsOfTheServiceReplies) {
  struct Case {
    std::string doc;
    std::vector<std::string> nodes;
  };
  // The leading numbers are 1 for an element, 3 for text, 13 for whitespace, 15 for an end tag and
  // 17 for the XML declaration. Leading blanks split off from a text as a node of their own, and
  // an empty element gets no end node. Nesting is not checked: a lone end tag is delivered. A
  // blank before "=" stays in the attribute name, hence "c =2".
  const Case cases[] = {
      {"<appserver><error id='3' message='bad'/></appserver>",
       {"1 appserver||open", "1 error||empty|message=bad|id=3", "15 appserver|"}},
      {"<?xml version='1.0'?><a>x</a>", {"17 | version='1.0'", "1 a||open", "3 |x", "15 a|"}},
      {"<a>  hi there</a>", {"1 a||open", "13 |  ", "3 |hi there", "15 a|"}},
      {"</a  >", {"15 a|"}},
      {"<a\tb=\"1\" c = '2'>t</a>", {"1 a||open|c =2|b=1", "3 |t", "15 a|"}},
      {"<x y='1' y='2'/>", {"1 x||empty|y=2|y=1"}},
      {"<a>&amp;</a>", {"1 a||open", "3 |&amp;", "15 a|"}},  // no entity is expanded
      {"<a/>\r\n", {"1 a||empty", "13 |\r\n"}},
      {"<a b='x>y'/>", {"1 a||empty|b=x>y"}},
      {"<a b=''/>", {"1 a||empty|b="}},
  };
  for (const Case& c : cases) EXPECT_EQ(Nodes(c.doc), c.nodes) << c.doc;
}

TEST(XmlReaderTest, StopsAtMalformedOrUnfinishedConstructs) {
  struct Case {
    std::string doc;
    std::vector<std::string> nodes;  // delivered before Read() returned false
  };
  // A construct is delivered whole or not at all; nodes completed before the bad spot stay valid.
  // In "<a>tail" the element arrives, and then Read() returns false because no "<" ends the text.
  const Case cases[] = {
      {"<a>tail", {"1 a||open"}},  // text with no following "<" is not delivered
      {"<a b=1/>", {}},            // attribute without quotes
      {"<a b='1/>", {}},           // unterminated value
      {"<a b>", {}},               // ">" before "="
      {"<a", {}},                  // too short
      {"<ab", {}},                 // runs out inside the name
      {"<a/x>", {}},               // "/" not followed by ">"
      {"</a x>", {}},              // other bytes before ">"
      {"</a", {}},
      {"</", {}},
      {"<", {}},
      {"<?xml version='1'", {}},    // no "?>"
      {"<?xmlversion?>", {}},       // no whitespace before the end
      {"<?XML version='1'?>", {}},  // "xml" is lower case
      {"<?xm?>", {}},
      {"<a =''/>x", {"1 a||empty|="}},  // an empty attribute name is taken as written
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Nodes(c.doc), c.nodes) << c.doc;
}

TEST(XmlReaderTest, GetAttribute) {
  std::string doc = "<e id='7' Id='8' id2=\"x\" id='9'/>";
  XmlReader reader(doc.data(), doc.size());
  ASSERT_TRUE(reader.Read());
  // The newest attribute comes first in the list, so a search from the front meets id='9' before
  // id='7'. Both still count in AttributeCount().
  EXPECT_STREQ(reader.GetAttribute("id").getstring(), "9");  // the one written last
  EXPECT_STREQ(reader.GetAttribute("Id").getstring(), "8");  // case-sensitive
  EXPECT_STREQ(reader.GetAttribute("id2").getstring(), "x");
  auto absent = reader.GetAttribute("nope");
  // An absent attribute is an empty string, not null, so callers can use the text without a check
  // but cannot tell "absent" from "empty".
  ASSERT_NE(absent.getstring(), nullptr);
  EXPECT_STREQ(absent.getstring(), "");
  EXPECT_EQ(reader.AttributeCount(), 4);
  EXPECT_STREQ(reader.GetAttribute(nullptr).getstring(), "");
  // A failed Read() also drops the attributes of the previous element, so they must be fetched
  // before reading on.
  ASSERT_FALSE(reader.Read());
  EXPECT_EQ(reader.AttributeCount(), 0);
  EXPECT_STREQ(reader.GetAttribute("id").getstring(), "");
}

TEST(XmlReaderTest, NullBufferReadsNothing) {
  XmlReader reader(nullptr, 0);
  EXPECT_FALSE(reader.Read());
}

// The last sample is a run of elements without a common root, which libxml2 does not accept as a
// document.
const char* const kReplies[] = {
    "<?xml version='1.0' encoding='UTF-8'?>\n<appserver>\n  <server type='https' host='h.invalid/s/'/>\n"
    "  <server type='socket' host='127.0.0.1' port='9999'/>\n  <version platform='IPhone' number='1.2'/>\n"
    "</appserver>\n",
    "<appserver><result id='0'/><session_id>0a1b2c</session_id><user_id>u-1</user_id>"
    "<user_email>a@b.invalid</user_email><user_name>ann</user_name><pid_cdn>https://x.invalid/p</pid_cdn>"
    "<profile id='5' name='face' value='7'/><profile id='2' name='ach' value='1,0;2,1'/></appserver>",
    "<appserver>\n\t<relation game_id='40' user_id='u1' target_user_id='u2' target_user_name='bob' "
    "target_user_online_status='1' relation_status='F,F' game_mode='00010021' "
    "game_mode_text='race'/>\n</appserver>",
    "<score>1200</score><wins>3</wins><losses>1</losses><avatar_id>4</avatar_id><user_name>ann</user_name>"
    "<user_id>u1</user_id><metadata/><gamedata>g</gamedata>",
};

TEST(XmlReaderTest, AgreesWithLibxmlOnServiceReplies) {
  for (const char* reply : kReplies) {
    std::string doc = reply;
    std::vector<xmlref::Node> ours, theirs;
    xmlref::ReadWithOurs(doc, ours);
    // rfind with position 0 is a prefix test. The rootless sample gets a <page> element around it,
    // for libxml2 alone.
    std::string wrapped = doc.rfind("<score>", 0) == 0 ? "<page>" + doc + "</page>" : doc;
    ASSERT_TRUE(xmlref::ReadWithLibxml(wrapped, theirs)) << wrapped;
    if (wrapped != doc) {  // the record file is a run of elements without a root
      // Takes out the start and end nodes of the added <page>, which are the first and last ones.
      theirs.erase(theirs.begin());
      theirs.pop_back();
    }
    EXPECT_TRUE(ours == theirs) << doc;
    // Two empty lists would also compare equal, so the comparison needs at least one node to mean
    // anything.
    EXPECT_FALSE(ours.empty());
  }
}

TEST(XmlReaderTest, EveryPrefixOfAValidDocumentIsReadSafely) {
  for (const char* reply : kReplies) {
    std::string doc = reply;
    size_t fullCount = Nodes(doc).size();
    // The upper bound is inclusive: the run starts with no bytes and ends with the whole document.
    for (size_t n = 0; n <= doc.size(); ++n) {
      // A copy of exactly n bytes, so that the sanitizer sees any read past the prefix.
      std::vector<char> prefix(doc.begin(), doc.begin() + static_cast<long>(n));
      XmlReader reader(prefix.data(), prefix.size());
      size_t count = 0;
      while (reader.Read()) ++count;
      // Cutting a document may lose nodes but must not create any, for example by delivering a
      // half-read text.
      EXPECT_LE(count, fullCount) << n;
    }
  }
}

}  // namespace
}  // namespace TovanNet::String
