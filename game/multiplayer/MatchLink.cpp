/*
 * Carries one side of a two-player round over a session: outgoing values are packed as an id and a
 * number, and incoming ones are decoded and written into the round's fields through the addresses
 * in f_. During play updateMultiplayer handles a lost connection, one received message, the
 * silence check and the heartbeat, in that order; on the results screen EndStats_Multiplayer reads
 * a message with other effects for some ids. In a bot match the same frame call runs BotStep and
 * leaves the session alone. The flag lostThroughSilence is shared by these paths, so that one loss
 * is not handled again on each frame.
 */
#include "game/multiplayer/MatchLink.h"

#include <algorithm>
#include <cstring>

#include "vuz/math/Rand.h"
#include "vuz/networkenet/Network.h"

using VUZ::NetworkEnet::Network;

bool FacadeSession::IsConnected() {
  return s_testSession != nullptr ? s_testSession->IsConnected() : Network::IsConnected();
}
bool FacadeSession::SendData(const unsigned char* data, int size) {
  return s_testSession != nullptr ? s_testSession->SendData(data, size) : Network::SendData(data, size);
}
int FacadeSession::ReadData(unsigned char* buffer, int size) {
  return s_testSession != nullptr ? s_testSession->ReadData(buffer, size) : Network::ReadData(buffer, size);
}
void FacadeSession::Update() {
  if (s_testSession != nullptr) {
    s_testSession->Update();
  } else {
    Network::Update();
  }
}
void FacadeSession::CloseAndRelease() {
  if (s_testSession != nullptr) {
    s_testSession->CloseAndRelease();
    return;
  }
  Network::CloseConnection();
  Network::Release();
}

bool ImplSession::IsConnected() {
  return !released_ && impl_->GetNetworkState() == VUZ::NetworkEnet::Connected;
}
bool ImplSession::SendData(const unsigned char* data, int size) {
  return !released_ && impl_->SendData(data, size);
}
int ImplSession::ReadData(unsigned char* buffer, int size) {
  return released_ ? 0 : impl_->ReadData(buffer, size);
}
void ImplSession::Update() {
  if (!released_) impl_->Update();
}
// The flag makes a second call do nothing, and the other methods test it before they touch impl_,
// so the session object is not used again after its disconnect.
void ImplSession::CloseAndRelease() {
  if (released_) return;
  impl_->Disconnect();
  released_ = true;
}

MatchLink::MatchLink(MatchFields fields, MatchSession* session, MatchScreens* screens,
                     std::function<int64_t()> clock, std::function<bool()> isBot)
    : f_(fields), session_(session), screens_(screens), clock_(std::move(clock)), isBot_(std::move(isBot)) {}

int64_t MatchLink::Now() const {
  return clock_ ? clock_() : VUZ::NetworkEnet::GetTimeMs2();
}

void MatchLink::sendNetMsg(int id, int value) {
  if (session_ == nullptr) return;
  unsigned char buffer[Network::kMaxMessage] = {};
  int position = 0;
  Network::AddMsgId(id, buffer, position, Network::kMaxMessage);
  Network::AddInteger(value, buffer, position, Network::kMaxMessage);
  ++sentMessages;
  session_->SendData(buffer, position);
  if (id == 7 && value == 2) session_->Update();
}

// Code 3 also tells updateMultiplayer, which finds the session closed on a later frame, that the
// pause has already been opened for this loss.
void MatchLink::LoseLink() {
  if (session_ != nullptr) session_->CloseAndRelease();
  peerPauseCode = 3;
  *f_.linkState = 3;
  if (screens_ != nullptr) screens_->OpenPause();
}

namespace {

// Ids either receiver may see: the others are no message of this game.
bool IsMatchMessageId(int id) {
  return (id >= 3 && id <= 12) || id == 18 || id == 19;
}

}  // namespace

void MatchLink::Decode(const unsigned char* data, int size, int& id, int& value) {
  // The zeroed buffer gives the bytes a short message lacks the value 0, and a longer message is
  // cut to kMaxMessage. A wrong length is logged below, but the message is still acted on.
  unsigned char buffer[Network::kMaxMessage] = {};
  if (data != nullptr && size > 0) std::memcpy(buffer, data, static_cast<size_t>(std::min(size, Network::kMaxMessage)));
  int position = 0;
  id = Network::GetMsgId(buffer, position, Network::kMaxMessage);
  value = Network::GetInteger(buffer, position, Network::kMaxMessage);
  if (size != kMessageBytes) {
    refusals_.Warn(Now(), "size",
                   "an in-match message of " + std::to_string(size) + " bytes (not " +
                       std::to_string(kMessageBytes) + "), read as id " + std::to_string(id) +
                       " with value " + std::to_string(value));
  }
}

void MatchLink::Refuse(const char* kind, int id, int value) {
  refusals_.Warn(Now(), kind,
                 std::string(kind) + ": in-match message " + std::to_string(id) + " with value " +
                     std::to_string(value) + " not taken");
}

void MatchLink::ReceiveInPlay(const unsigned char* data, int size) {
  int id = 0, value = 0;
  Decode(data, size, id, value);
  if (!IsMatchMessageId(id)) {
    Refuse("unknown id", id, value);
    return;
  }
  switch (id) {
    case 3:
      *f_.readySent = value != 0;
      break;
    case 4:
      *f_.peerEndReceived = value != 0;
      break;
    case 5:
      // A refused score leaves the old one in place, yet the read time is renewed, because the
      // message still shows that the peer is there. No other id renews it, so the silence check
      // rests on these score messages.
      if (value >= 0) {
        *f_.opponentScore = value;
      } else {
        Refuse("bad value", id, value);
      }
      *f_.lastReadTime = Now();
      break;
    case 6:
      *f_.roundStarted = value != 0;
      break;
    case 7:
      peerPauseCode = value;
      *f_.linkState = 1;
      if (value == 3) {
        *f_.linkState = 3;
      } else if (value == 2) {
        // Online, value 2 closes the session and clears the pause state, so the round goes on
        // without the peer. On the other transports the peer is marked as gone and the session is
        // left open here.
        if (connectionType == VUZ::NetworkEnet::CT_ONLINE) {
          if (session_ != nullptr) session_->CloseAndRelease();
          peerPauseCode = 0;
          *f_.linkState = 0;
        } else {
          peerPauseCode = 3;
          *f_.linkState = 3;
        }
      } else if (screens_ != nullptr) {
        screens_->OpenPause();
      }
      break;
    case 8:
      peerPauseCode = 0;
      if (screens_ != nullptr) screens_->ResumeFromPause();
      break;
    case 9:
      if (screens_ != nullptr) screens_->RestartFromPause();
      break;
    case 10:
      // Only the host keeps the match clock; a joiner takes it.
      if (value < 0) {
        Refuse("bad value", id, value);
      } else if (f_.twoPlayerChoice != nullptr && *f_.twoPlayerChoice) {
        if (screens_ != nullptr) screens_->SetScreenTime(static_cast<float>(value));
        *f_.matchClock = static_cast<float>(value);
      }
      break;
    case 11:
      *f_.opponentLeft = true;
      LoseLink();
      break;
    case 12:
      if (value >= 0) {
        *f_.opponentBirds = value;
      } else {
        Refuse("bad value", id, value);
      }
      break;
    case 18:
      // The peer's view of this side's score: kept apart, never the score that decides.
      *f_.opponentSecond = value;
      break;
    case 19:
      if (value >= 0) {
        *f_.opponentScore = value;
      } else {
        Refuse("bad value", id, value);
      }
      peerScoreFinal = true;
      break;
    default:
      break;
  }
}

void MatchLink::ReceiveOnResults(const unsigned char* data, int size) {
  int id = 0, value = 0;
  Decode(data, size, id, value);
  if (!IsMatchMessageId(id)) {
    Refuse("unknown id", id, value);
    return;
  }
  // Known ids this screen does not list (a late start or pause, say) pass without a word.
  if (value < 0 && (id == 5 || id == 10 || id == 12)) {
    Refuse("bad value", id, value);
    return;
  }
  switch (id) {
    case 5:
      *f_.opponentScore = value;
      break;
    case 9:
      if (screens_ != nullptr) screens_->Rematch();
      break;
    // In play this id moves the running match clock; here its value goes into raceFinishTime
    // instead.
    case 10:
      *f_.raceFinishTime = static_cast<float>(value);
      break;
    case 11:
      if (session_ != nullptr) session_->CloseAndRelease();
      if (screens_ != nullptr) screens_->OpenMainMenu();
      break;
    case 12:
      *f_.opponentBirds = value;
      break;
    default:
      break;
  }
}

int MatchLink::updateMultiplayer(float) {
  refusals_.Flush(Now());
  if (!*f_.isMultiplayer) return 0;
  if (isBot_ && isBot_()) {
    BotStep();
    return 0;
  }
  if (session_ == nullptr || !session_->IsConnected()) {
    // Online, unless linkState is 2, a lost connection clears the pause state and resumes play.
    // Otherwise the pause opens, except when code 3 says that this was already done.
    if (!*f_.lostThroughSilence) {
      if (*f_.linkState != 2 && connectionType == VUZ::NetworkEnet::CT_ONLINE) {
        if (session_ != nullptr) session_->CloseAndRelease();
        peerPauseCode = 0;
        if (screens_ != nullptr) screens_->ResumeFromPause();
      } else if (peerPauseCode != 3) {
        peerPauseCode = 3;
        *f_.linkState = 3;
        if (screens_ != nullptr) screens_->OpenPause();
      }
      *f_.lostThroughSilence = true;
    }
    return 0;
  }
  unsigned char buffer[Network::kMaxMessage] = {};
  const int got = session_->ReadData(buffer, Network::kMaxMessage);
  if (got > 0) ReceiveInPlay(buffer, got);

  const int64_t now = Now();
  const int64_t silence = now - *f_.lastReadTime;
  // The message just read may have renewed lastReadTime or closed the session, so both are looked
  // at again here. With a last read at 10000 the link is lost at 14001, not at 14000. A negative
  // difference means the clock went back and counts as silence as well. Online links are exempt.
  if ((silence > kSilenceMs || silence < 0) && !*f_.lostThroughSilence &&
      connectionType != VUZ::NetworkEnet::CT_ONLINE && session_ != nullptr && session_->IsConnected()) {
    *f_.lostThroughSilence = true;
    LoseLink();
  }
  const int64_t sinceSend = now - *f_.lastSendTime;
  // Sending about once a second lets several heartbeats go missing before the peer's limit of 4000
  // ms is reached.
  if ((sinceSend > kHeartbeatMs || sinceSend < 0) && !*f_.lostThroughSilence) {
    sendNetMsg(5, *f_.score);
    *f_.lastSendTime = now;
  }
  return 0;
}

void MatchLink::EndStats_Multiplayer() {
  refusals_.Flush(Now());
  if (*f_.lostThroughSilence || session_ == nullptr) return;
  unsigned char buffer[Network::kMaxMessage] = {};
  const int got = session_->ReadData(buffer, Network::kMaxMessage);
  if (got > 0) ReceiveOnResults(buffer, got);
}

// botStartTime holds the clock's low 32 bits; their difference, read as a signed 32-bit number, is
// the time since it across the clock's wrap (every 2^32 ms) and its sign change (every 2^31 ms).
// A difference further back than the longest delay is no delay: the clock was set back, and the
// bot steps at once (as the heartbeat counts a clock that went back as due).
void MatchLink::DelayBot(int delayMs) {
  // The start time is put ahead of the clock, so BotStep sees a negative elapsed time until the
  // delay is over. The clamp matters there: a longer delay would look like a clock set back and
  // make the bot step at once.
  const int delay = std::clamp(delayMs, 0, kBotLongestDelayMs);
  *f_.botStartTime = static_cast<int32_t>(static_cast<uint32_t>(Now()) + static_cast<uint32_t>(delay));
}

void MatchLink::BotStep() {
  if (!*f_.roundStarted || *f_.matchState != 0 || *f_.linkState != 0) return;
  const uint32_t low = static_cast<uint32_t>(Now());
  const auto since = static_cast<int32_t>(low - static_cast<uint32_t>(*f_.botStartTime));
  // The wait shrinks as the level rises: 750 ms at level 1, 250 ms at level 3. After
  // DelayBot(1200) at level 1 the count runs from -1200 to past 750, so the step comes a little
  // over 1950 ms later.
  if (since >= -kBotLongestDelayMs && since <= (4 - botLevel) * 250) return;
  *f_.botStartTime = static_cast<int32_t>(low);
  auto& rand = VUZ::Math::Rand::GENERIC;
  // The seed is the clock rounded down to a whole second, 12345 becoming 12000, so steps within
  // one second draw from the same sequence.
  rand.Seed(static_cast<int32_t>(Now() / 1000 * 1000));
  botLevel = rand.getRand(1, 3);
  const int a = rand.getRand(3, 3 * botLevel);
  const int b = rand.getRand(1, 5);
  // A bot that is not ahead gains faster. At level 2 with a = 5 and b = 3 it adds 4 * 5 + 30 = 50
  // points, against 2 * 5 + 30 = 40 when it is ahead.
  const float m = (screens_ != nullptr && screens_->OpponentMarkerAhead()) ? 1.0f : 2.0f;
  botFactor = static_cast<float>(botLevel) * m;
  *f_.opponentScore = static_cast<int>(static_cast<float>(*f_.opponentScore) + botFactor * static_cast<float>(a) +
                                       10.0f * static_cast<float>(b));
}
