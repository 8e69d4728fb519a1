if(TARGET test_peer)
    target_link_libraries(test_peer PRIVATE vavoziri_devsim)
endif()
