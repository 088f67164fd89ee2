# MAX_LEN: an input script file: the campaign ceiling.
skyvexer_fuzz(InputScriptParse MAX_LEN 1048576 LIBS host_gl)
