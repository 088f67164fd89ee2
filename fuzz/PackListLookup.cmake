skyvexer_fuzz(PackListLookup LIBS game_shell)
