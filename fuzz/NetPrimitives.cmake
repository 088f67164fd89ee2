# MAX_LEN: texts and bytes of replies: the campaign ceiling.
skyvexer_fuzz(NetPrimitives MAX_LEN 1048576 LIBS net)
