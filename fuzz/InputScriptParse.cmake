skyvexer_fuzz(InputScriptParse LIBS host_gl)
