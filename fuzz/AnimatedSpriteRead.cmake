# MAX_LEN: a theme file: the campaign ceiling.
skyvexer_fuzz(AnimatedSpriteRead MAX_LEN 1048576 LIBS vuz_runny tools_bundle)
