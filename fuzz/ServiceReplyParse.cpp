// Fuzz target for every reply parser of the web service (discovery, login, result, success, room,
// leaderboard header, record file rows, relations). Nothing may crash; the relation lists must
// point into the parsed rows, and record rows must be ranked in order from the first rank.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/service/PraxaProtocol.h"

using namespace TovanNet::Praxa;

namespace {

// Aborts instead of using assert, so a broken rule still stops the run in a build with NDEBUG
// defined.
void Check(bool condition) {
  if (!condition) abort();
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

// Starting inputs in the shapes the parsers look for, with odd values mixed in: a profile value of
// 'x' where another has a number, an error id of 99999999999, which does not fit in 32 bits, an
// empty gamedata element, and relations that lack most attributes.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  return {
      Bytes("<appserver><server type='http' host='a'/><server type='https' host='b'/><server type='socket' "
            "host='10.0.0.1' port='9999'/><version platform='IPhone' number='1'/></appserver>"),
      Bytes(
          "<appserver><result id='0'/><session_id>0a</session_id><user_id>u</user_id><user_name>n</user_name>"
          "<profile id='5' name='f' value='7'/><profile id='2' name='a' value='x'/></appserver>"),
      Bytes("<appserver><relation game_id='40' user_id='me' target_user_id='u2' target_user_name='bob' "
            "target_user_online_status='1' relation_status='B,F' game_mode='00010001' game_mode_text='t'/>"
            "<relation relation_status='F,F' target_user_name='fay'/><relation "
            "relation_status='N,F'/></appserver>"),
      Bytes(
          "<appserver><current_cdn>https://c</current_cdn><current_record_length>256</current_record_length>"
          "<current_total_records>120</current_total_records><last_cdn>https://c</last_cdn>"
          "<last_record_length>256</last_record_length></appserver>"),
      Bytes("<score>9</score><wins>1</wins><avatar_id>30</avatar_id><user_name>a</user_name><metadata>m</"
            "metadata>"
            "<gamedata>g</gamedata><score>8</score><gamedata/>"),
      Bytes("<appserver><result/><group_info server_id='1' address='127.0.0.1' group_id='3'/><success/>"
            "<error id='99999999999' message='m'/></appserver>"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes carry no terminating zero, so each parser has to stop at the size it is given.
  const char* text = reinterpret_cast<const char*>(data);
  FindServerResponse find;
  find.ParseFromResponseXML(text, size);
  LoginResponse login;
  login.ParseFromResponseXML(text, size);
  ResultResponse result;
  result.ParseFromResponseXML(text, size);
  SuccessResponse success;
  success.ParseFromResponseXML(text, size);
  JoinGroupByTopicResponse room;
  room.ParseFromResponseXML(text, size);
  GetLeaderboardResponse board;
  board.ParseFromResponseXML(text, size);

  // The first byte doubles as the start rank, giving 0 to 12750 in steps of 50: an input that
  // opens with '<' (60) starts at 3000, so its rows must rank 3000, 3001 and so on. Empty input
  // has no byte to read and starts at 0.
  int firstRank = size > 0 ? data[0] * 50 : 0;
  CDNLeaderboard page;
  // This parse must report success for any bytes, even when they yield no rows.
  Check(page.ParseFromResponseXML(text, size, firstRank));
  for (size_t i = 0; i < page.rows.size(); ++i) Check(page.rows[i].rank == firstRank + static_cast<int>(i));

  GetRelationsResponse relations;
  relations.ParseFromResponseXML(text, size);
  size_t listed = 0;
  for (const auto* list : {&relations.friends, &relations.blocked, &relations.pending, &relations.requests}) {
    for (const RelationEntry* e : *list) {
      // The lists hold pointers into the storage of `all`, so one taken before that vector grew
      // and moved would fall outside this range.
      Check(e >= relations.all.data() && e < relations.all.data() + relations.all.size());
      Check(e->category >= 0 && e->category <= 3);
      ++listed;
    }
  }
  // A bound, not an equality: a row may be in none of the lists.
  Check(listed <= relations.all.size());
  for (const RelationEntry* e : relations.blocked)
    Check(relations.blockedNames.count(e->targetUserName) == 1);
  // A second parse into the same record starts from scratch.
  relations.ParseFromResponseXML(text, size);
  // Had the second parse appended to the lists, 3 entries would now count as 6.
  Check(relations.friends.size() + relations.blocked.size() + relations.pending.size() +
            relations.requests.size() ==
        listed);
  return 0;
}
