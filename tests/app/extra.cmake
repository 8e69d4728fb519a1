if(TARGET test_app_gui)
    target_link_libraries(test_app_gui PRIVATE vavoziri_devsim)
endif()
