skyvexer_fuzz(ThemeTextRead LIBS game_gameplay)
