# MAX_LEN: two status bytes and a response head (64 KiB).
skyvexer_fuzz(HttpDateExpiry MAX_LEN 65538 LIBS velmora_sdk)
