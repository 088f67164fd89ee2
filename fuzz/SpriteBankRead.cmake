# MAX_LEN: a sprite bank: the campaign ceiling.
skyvexer_fuzz(SpriteBankRead MAX_LEN 1048576 LIBS vuz_legacy tools_bundle)
