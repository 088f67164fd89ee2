skyvexer_fuzz(ChatFrameCut LIBS net)
