if(TARGET test_peerlink)
    target_link_libraries(test_peerlink PRIVATE vavoziri_devsim)
endif()
