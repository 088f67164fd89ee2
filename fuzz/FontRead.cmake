skyvexer_fuzz(FontRead LIBS vuz_legacy tools_bundle)
