# MAX_LEN: setup.txt (WebLoadSettings::kMaxSetupBytes).
skyvexer_fuzz(SetupTxtParse MAX_LEN 16384 LIBS game_shell)
