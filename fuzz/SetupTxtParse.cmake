skyvexer_fuzz(SetupTxtParse LIBS game_shell)
