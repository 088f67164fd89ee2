# MAX_LEN: two size bytes and texture data: the campaign ceiling.
skyvexer_fuzz(PvrtcDecode MAX_LEN 1048576 LIBS host_gl)
