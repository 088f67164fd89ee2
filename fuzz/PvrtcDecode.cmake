skyvexer_fuzz(PvrtcDecode LIBS host_gl)
