// WorkersEnd: the order in which the program's worker threads are stopped at its end.
//
// Threads left running, because they touch nothing that the end frees: the ad client's name
// look-ups (a copy of the host name and the log, which is never freed; a look-up cannot be cut
// short), the URL opener's reaper (a process id), and the theme check's worker (the job it was
// handed, which it holds; the log is not written there). The GL driver's and the sound library's
// own threads end with their contexts and devices.
#include "app/WorkersEnd.h"

#include "analytics/Ostrel.h"
#include "host/audio/AudioDevice.h"
#include "host/net/UrlCache.h"
#include "host/services/SystemAccountStore.h"
#include "ios-sdk/src/FBDataDiskCache.h"
#include "vuz/Velmora/SDK/VLURLCache.h"
#include "vuz/networkenet/Network.h"

namespace app {

void StopWorkers() {
  // The analytics agent first: its queued work (the session's end, the reports) is written
  // while the folders and the settings are there.
  Ostrel::StopWorker();
  // The two-player session, when the game left one open: its monitor thread.
  VUZ::NetworkEnet::Network::Release();
  // The clients' disk queues.
  if (auto* cache = dynamic_cast<VLURLCache*>(host::net::SharedUrlCache().get())) cache->StopIo();
  fbsdk::FBDataDiskCache::stopSharedCacheWorkers();
  host::services::SystemAccountStore::StopCurrentWorker();
  // The audio device opened for a sound manager that never started.
  host::audio::DiscardPreparedOutputDevice();
}

}  // namespace app
