// Fuzz target for the ad client's query readers and the "vl://" address splitting: any text
// must read without a crash; escaping then unescaping gives the text back; a dispatch key
// always starts with its scheme and "://".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vuz/Velmora/SDK/VLCommon.h"
#include "vuz/Velmora/SDK/VLStringUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)DictionaryFromQueryComponents(text);
  (void)QueryComponentsOfUrl(text);
  (void)VLStringUtil::dictionaryWithQueryString(std::string_view(text));
  (void)VLStringUtil::stringByHtmlEscapingString(text);
  if (StringByDecodingURLFormat(StringByEncodingURLFormat(text)) != text) abort();
  if (VLStringUtil::stringByUrlDecodingString(VLStringUtil::stringByUrlEncodingString(text)) != text) abort();
  const std::string key = velmora::DispatchKeyOfUrl(text);
  if (!key.empty() && key.find("://") == std::string::npos) abort();
  (void)velmora::HostOfUrl(text);
  (void)velmora::OriginOfUrl(text);
  (void)velmora::HostMatchesSuffix(velmora::HostOfUrl(text), "apps.store.example");
  // A query written from the components reads back to the same keys.
  const host::ValueDictionary components = DictionaryFromQueryComponents(text);
  if (auto written = StringFromQueryComponents(components)) {
    const host::ValueDictionary back = DictionaryFromQueryComponents(*written);
    for (const auto& [k, v] : components) {
      if (!back.contains(k)) abort();
    }
  }
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const char* seeds[] = {
      "vl://reward?callback=12&context=%7B%22rewards%22%3A%5B%7B%22reward%22%3A%22gems%22%7D%5D%7D",
      "vl://closeButton?callback=c&context={\"hidden\":true}#frag",
      "a=1&a=2&b&c=x+y%20z&=v&d=e=f",
      "k=v;;x=%41&&y=%zz",
      "https://user@shop.apps.store.example:443/app?x=1",
      "vl:///no-host?x=1",
  };
  std::vector<std::vector<uint8_t>> out;
  for (const char* s : seeds) out.emplace_back(s, s + std::char_traits<char>::length(s));
  return out;
}
