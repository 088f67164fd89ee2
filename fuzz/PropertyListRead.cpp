// Fuzz target for the property-list reader (binary and XML): any bytes must give a value or
// an error, never a crash. A value that was read must be the tree the bytes hold, as a second
// reader (PlistReference.h) reads them, which must judge every list that was read: every value,
// key and their order to the bit, nothing read from a list that holds what no writer writes. Written in
// either format, it must read back as the same tree, to the bit (a date to the same double), and again after
// a second save. The seeds include lists laid out with integers of every width, lists nested and expanding
// far past the reader's limits (also behind counts of 16 bytes), lists holding what the writer refuses, and
// lists that lenient readers misread or abort on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/PlistReference.h"
#include "fuzz/PlistSeeds.h"
#include "host/core/PropertyList.h"
#include "tests/host/core/StrictValue.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/MisreadPlists.h"
#include "tests/support/UnwritablePlists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Value v;
  if (host::PropertyList::Parse(data, size, v)) return 0;
  // What was read is what the bytes hold.
  const plistref::Reference reference = plistref::Read(data, size);
  if (reference.verdict == plistref::Verdict::kNotOurs) {
    fprintf(stderr, "read a list that holds %s, as %s\n", reference.why.c_str(), v.description().c_str());
    abort();
  }
  if (reference.verdict != plistref::Verdict::kOurs) {
    fprintf(stderr, "read a list the reference cannot read, as %s\n", v.description().c_str());
    abort();
  }
  const std::string differs = plistref::Differs(reference.root, v);
  if (!differs.empty()) {
    fprintf(stderr, "read as other than the bytes hold: %s\n", differs.c_str());
    abort();
  }
  // Whatever was read, the writer writes in both formats (XML but for characters it cannot hold), and each
  // form reads back as the same tree and writes again as the same bytes: what a store reads it saves, and
  // keeps at every save.
  for (host::PropertyListFormat format : {host::PropertyListFormat::Binary, host::PropertyListFormat::Xml}) {
    const char* name = format == host::PropertyListFormat::Binary ? "binary" : "XML";
    host::Bytes out;
    if (host::ErrorPtr err = host::PropertyList::Serialize(v, format, out)) {
      if (format == host::PropertyListFormat::Xml && err->code() == host::PropertyList::kUnwritable &&
          err->description().find("which XML cannot hold") != std::string::npos)
        continue;  // text of a binary list that XML 1.0 has no character for
      fprintf(stderr, "could not write as %s what was read: %s\n", name, err->description().c_str());
      abort();
    }
    host::Value back;
    if (host::ErrorPtr err = host::PropertyList::Parse(out, back)) {
      fprintf(stderr, "could not read its own %s: %s\n", name, err->description().c_str());
      abort();
    }
    const std::string moved = testsupport::StrictDiff(v, back);
    if (!moved.empty()) {
      fprintf(stderr, "written as %s and read back as another tree: %s\n", name, moved.c_str());
      abort();
    }
    // Saved again, it is the same bytes: what a store reads it keeps, byte for byte, at every save.
    host::Bytes again;
    if (host::PropertyList::Serialize(back, format, again) != nullptr || again != out) {
      fprintf(stderr, "written as %s a second time, not the same bytes\n", name);
      abort();
    }
  }
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  using host::Value;
  const Value tree(host::ValueDictionary{
      {"diskUsage", Value(int64_t{123456})},
      {"accesses", Value(host::ValueDictionary{{"k1", Value::Date(1.7e9)}})},
      {"sizes", Value(host::ValueArray{Value(int64_t{-1}), Value(2.5), Value(true)})},
      {"blob", Value::Data(host::Bytes{1, 2, 3})},
      {"text", Value("h\xC3\xA9llo")},
  });
  std::vector<std::vector<uint8_t>> seeds = plistseeds::Seeds(tree.asDictionary());
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><integer>-3</integer>"
      "<real>1.5</real><date>2001-01-01T00:00:00Z</date><data>AAEC</data><true/></array></plist>\n";
  seeds.emplace_back(xml.begin(), xml.end());
  // The forms writers write reals, dates and data in, and line ends XML reads as line feeds.
  const std::string leaves =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<plist version=\"1.0\"><array><real>-0.0</real>"
      "<real>1.0000000000000001e+300</real><real>5e-324</real><real>nan</real><real>+infinity</real>"
      "<real>-infinity</real><real>inf</real><real>-inf</real>"
      "<date>2000-12-31T23:59:59.5Z</date><date>2069-01-19T03:14:07Z</date>"
      "<date>1932-12-13T20:45:53.000001Z</date><data>\n\tAAEC\n\tAw==\n\t</data><data/>"
      "<string>a\rb\r\nc&#13;</string></array></plist>\n";
  seeds.emplace_back(leaves.begin(), leaves.end());
  // A document type and quoted attributes: where the depth scan and the reader must end markup
  // at the same place.
  const std::string typed =
      "<?xml version='1.0'?><!DOCTYPE plist PUBLIC \"-//Skyvexer//DTD PLIST 1.0//EN\" \"plist.dtd\">"
      "<plist version=\"1.0\"><array "
      "a=\"x\"><dict><key>k</key><array><array/></array></dict></array></plist>";
  seeds.emplace_back(typed.begin(), typed.end());
  // Attributes on every tag: mutations repeat them past their bound.
  const std::string attributed =
      "<plist version=\"1.0\" a=\"1\" b='2'><dict c=\"\"><key d=\"k\">k</key><array e=\"\"><true f=\"\"/>"
      "</array></dict></plist>";
  seeds.emplace_back(attributed.begin(), attributed.end());
  // Namespace declarations, XML's own attributes, prefixes declared around their use and values holding
  // references: mutations drop or move a declaration, or break a reference.
  const std::string namespaced =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\" xmlns=\"urn:plist\" "
      "xml:lang=\"en\" "
      "xmlns:a=\"urn:a\"><dict a:n=\"Tom &amp; Jerry &#x263A;\"><key xmlns:b='urn:b' b:n=\"&lt;\" "
      "a:n=\"\">k</key>"
      "<array xmlns:a=\"urn:b\" a:m=\"1\"><string "
      "xml:space=\"preserve\">&quot;</string></array></dict></plist>";
  seeds.emplace_back(namespaced.begin(), namespaced.end());
  // Lists nested far past the limit and one that expands to 2^40 objects: mutations of these
  // reach the sizes at which a recursive reader fails.
  seeds.push_back(testsupport::DeepXmlPlist(20000));
  seeds.push_back(testsupport::DeepBinaryPlist(20000));
  seeds.push_back(testsupport::ExpandingBinaryPlist(40));
  return seeds;
}
