# MAX_LEN: a font or character list file: the campaign ceiling.
skyvexer_fuzz(FontRead MAX_LEN 1048576 LIBS vuz_legacy tools_bundle)
