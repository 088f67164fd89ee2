// The engine's bridge to the analytics agent: the four OS_ functions the game shell calls with
// its event names. Each logs what it sends and hands it to the installed analytics agent
// (AppAnalytics). Stands on AppAnalytics and host::Log.
#pragma once

void OS_logEvent(char const* name);
// One event with a one-entry parameter dictionary {key: value}.
void OS_logEvent(char const* name, char const* value, char const* key, bool timed);
void OS_logEventTimed(char const* name);
void OS_endEventTimed(char const* name);
