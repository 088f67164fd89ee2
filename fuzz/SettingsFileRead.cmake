# MAX_LEN: a save file (1 MiB).
skyvexer_fuzz(SettingsFileRead MAX_LEN 1048576 LIBS game_gameplay)
