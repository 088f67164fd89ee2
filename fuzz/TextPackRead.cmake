# MAX_LEN: a text pack: the campaign ceiling.
skyvexer_fuzz(TextPackRead MAX_LEN 1048576 LIBS vuz_legacy tools_bundle)
