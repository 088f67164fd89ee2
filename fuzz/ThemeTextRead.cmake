# MAX_LEN: a cloud copy of theme.txt, read as a save file (1 MiB).
skyvexer_fuzz(ThemeTextRead MAX_LEN 1048576 LIBS game_gameplay)
