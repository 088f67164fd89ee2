# MAX_LEN: the choosing byte and a save file (1 MiB).
skyvexer_fuzz(SaveFileRead MAX_LEN 1048577 LIBS game_gameplay)
