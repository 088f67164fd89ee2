skyvexer_fuzz(HttpResponseHead LIBS host_net)
