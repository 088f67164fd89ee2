# MAX_LEN: two choosing bytes and the receive buffer (TCPManager::kMaxInputBytes).
skyvexer_fuzz(ChatFrameCut MAX_LEN 262146 LIBS net)
