# MAX_LEN: the pack list (Downloading::kMaxListBytes).
skyvexer_fuzz(PackListLookup MAX_LEN 262144 LIBS game_shell)
