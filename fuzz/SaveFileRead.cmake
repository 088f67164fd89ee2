skyvexer_fuzz(SaveFileRead LIBS game_gameplay)
