# MAX_LEN: a response head (64 KiB).
skyvexer_fuzz(HttpResponseHead MAX_LEN 65536 LIBS host_net)
