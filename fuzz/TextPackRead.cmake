skyvexer_fuzz(TextPackRead LIBS vuz_legacy tools_bundle)
